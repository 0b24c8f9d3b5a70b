// The real VX60Tray from a program folder with blanks in its path, holding the real VMQServer
// and recording stand-ins for the other programs; it runs with its real periods (1 s, 10 s).
#include <signal.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

#include "refused_folder.h"
#include "scoped_env.h"
#include "shipped_files.h"
#include "tcp_client.h"
#include "tray_program_fixture.h"
#include "vx30tray_dlg.h"

namespace {

namespace desktop = platform::desktop;

class EndToEndTest : public TrayProgramTest {
protected:
    EndToEndTest() {
        shipped::Copy({"VX60Tray", "VMQServer", "VMQServer.ini", "ServerLogOption.ini"}, program);
        folder.Write("Program Files/PC Vestra/VMQServer.ini", "[SETUP]\nPORT=0\n");
        for (const QString& name : kServerStandIns) PlaceStandIn(name);
    }
    ~EndToEndTest() override {
        // The relay runs on in a session of its own once started: end it.
        if (const auto relay = desktop::FindWindow("VMQ_IOCP_SERVER", kRunWaitMs)) {
            ::kill(pid_t(relay->pid), SIGTERM);
            WaitUntil(
                [&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(relay->pid)); },
                kRunWaitMs);
        }
        for (QProcess* p : {&launcher, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    void Start(QProcess* p) {
        p->setWorkingDirectory(work);
        p->start(program + "VX60Tray", {});
        ASSERT_TRUE(p->waitForStarted(kRunWaitMs));
    }
    static bool EndsWell(QProcess* p) {
        // Waits with the event loop running: the launcher looks up this test's windows.
        return WaitUntil([&] { return p->state() == QProcess::NotRunning; }, kRunWaitMs) &&
               p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    }
    std::optional<desktop::RemoteWindow> TrayWindow() {
        std::optional<desktop::RemoteWindow> found;
        WaitUntil(
            [&] {
                return (found = desktop::FindWindow(QString::fromUtf16(kTrayWindowTitle)))
                    .has_value();
            },
            kRunWaitMs);
        return found;
    }

    QProcess launcher;
    QProcess second;
};

TEST_F(EndToEndTest, StartsTheProgramsAndTheRelayServesAnAgentUntilExit) {
    folder.Write("Program Files/PC Vestra/VXUpgrade.ini", "[UpdateFlag]\nUseAutoUpdate=1\n");
    folder.Write("Program Files/PC Vestra/AddOnSvr/My Tool/Setup.ini",
                 "[INFO]\nRUN=1\nFILENAME=tool.exe\nPARAMETER=\"a b\" c\nSHOWMODE=SW_HIDE\n");
    PlaceStandIn("tool", program + "AddOnSvr/My Tool/");
    Receiver hideReceiver("hide receiver");

    Start(&launcher);
    const auto window = TrayWindow();
    ASSERT_TRUE(window.has_value());
    // A second copy ends at once and starts nothing.
    Start(&second);
    EXPECT_TRUE(EndsWell(&second));

    // The add-on after about 1 s, the programs after about 10 s.
    // The programs' 10 s on top of the wait for the launcher.
    ASSERT_TRUE(WaitForRecords(7, 10000 + kRunWaitMs)) << Lines().join(u';').toStdString();
    WaitUntil([] { return false; }, 500);
    const std::vector<Started> started = Records();
    EXPECT_EQ(Lines(),
              QStringList({"tool a b c", "XVAMDM", "VXPower", "PlanServer", "VXNS60 /runhide",
                           "VXWSServer", "VXUpServer /check_updatefiles"}));
    ASSERT_EQ(started.size(), 7u);
    EXPECT_EQ(started[0].arguments, QStringList({"a b", "c"}));
    EXPECT_EQ(QFileInfo(started[0].cwd).canonicalFilePath(),
              QFileInfo(program + "AddOnSvr/My Tool").canonicalFilePath());
    for (const Started& s : started) {
        EXPECT_EQ(s.descriptors, 0) << s.name.toStdString();
        if (s.name != "tool") {
            EXPECT_EQ(QFileInfo(s.cwd).canonicalFilePath(), QFileInfo(work).canonicalFilePath());
        }
    }

    // The relay it started serves an agent.
    QByteArray said;
    int port = 0;
    const QRegularExpression listening("listening on port (\\d+)");
    WaitUntil(
        [&] {
            said += launcher.readAllStandardError();
            const auto m = listening.match(QString::fromUtf8(said));
            if (m.hasMatch()) port = m.captured(1).toInt();
            return port > 0;
        },
        kRunWaitMs);
    ASSERT_GT(port, 0) << said.toStdString();
    TcpClient agent;
    ASSERT_TRUE(agent.Connect(port));
    ASSERT_TRUE(agent.SendText("CNT_REGCLIENT(PC1,VXCLIENT,?,vmqsvr)PC1"));
    const auto answer = agent.ReadFrame(kRunWaitMs);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Text(), "client connect success");

    // Timer 4 from outside with a finished update starts the console.
    WriteUpdateStatus(2104);
    EXPECT_EQ(desktop::SendMessage(*window, kTimerMessage, 4, 0, kRunWaitMs), 0);
    ASSERT_TRUE(WaitForRecords(8));
    EXPECT_EQ(Lines().last(), "VXNS60");

    // Exit: the hide message reaches every window, and the launcher ends.
    EXPECT_EQ(desktop::SendMessage(*window, kCommandMessage, 32774, 0, kRunWaitMs), 0);
    EXPECT_TRUE(WaitUntil([&] { return !hideReceiver.received.isEmpty(); }, kRunWaitMs));
    EXPECT_EQ(hideReceiver.received, QStringList{"PCVESTRA3.0*HIDE 99 99"});
    EXPECT_TRUE(EndsWell(&launcher));
    EXPECT_FALSE(launcher.readAllStandardOutput().contains("CreateProcess failed"));
    EXPECT_EQ(Records().size(), 8u);
}

TEST_F(EndToEndTest, TheServerWindowEndsItAtOnceAndSigtermEndsItWithoutTheHideMessage) {
    QFile::remove(program + "XVAMDM");
    {
        Receiver server("PC-Vestra Server");
        Start(&launcher);
        EXPECT_TRUE(EndsWell(&launcher));
    }
    EXPECT_FALSE(desktop::FindWindow(QString::fromUtf16(kTrayWindowTitle), 2000).has_value());

    Receiver hideReceiver("hide receiver");
    Start(&launcher);
    ASSERT_TRUE(TrayWindow().has_value());
    ::kill(pid_t(launcher.processId()), SIGTERM);
    EXPECT_TRUE(EndsWell(&launcher));
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(hideReceiver.received.isEmpty());
    EXPECT_TRUE(Records().empty());
}

TEST_F(EndToEndTest, AMissingProgramIsSkippedWithTheFailureLine) {
    QFile::remove(program + "XVAMDM");
    QFile::remove(program + "VMQServer");
    Start(&launcher);
    ASSERT_TRUE(WaitForRecords(4, 10000 + kRunWaitMs));
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(Lines(), QStringList({"VXPower", "PlanServer", "VXNS60 /runhide", "VXWSServer"}));
    ::kill(pid_t(launcher.processId()), SIGTERM);
    EXPECT_TRUE(EndsWell(&launcher));
    // Each line names the file that was looked for ("VMQServer.exe" is the executable
    // VMQServer) and the system's reason.
    const QByteArray folder = QFile::encodeName(program);
    EXPECT_EQ(launcher.readAllStandardOutput().toStdString(),
              ("CreateProcess failed (2): " + folder +
               "VMQServer: No such file or directory\nCreateProcess failed (2): " + folder +
               "XVAMDM: No such file or directory\n")
                  .toStdString());
}

// With a session folder it must not use, a second copy runs beside the first, and each says
// once on stderr which folder was refused and why.
TEST_F(EndToEndTest, ARefusedSessionFolderIsToldOnceByEveryCopy) {
    QFile::remove(program + "VMQServer");  // nothing started could outlive the test
    for (const RefusedFolder& refused : MakeRefusedFolders(folder.Path())) {
        if (refused.path.isEmpty()) {
            std::printf("note: row \"%s\" skipped: only root can give a folder away\n",
                        refused.what);
            continue;
        }
        ScopedEnv refusedSession("PCVESTRA_SESSION_DIR", refused.path.toUtf8().constData());
        const QByteArray told =
            ("VX60Tray: session folder " + refused.path + " refused: " + refused.why).toUtf8();
        QByteArray said[2];
        QProcess* copies[2] = {&launcher, &second};
        for (int i = 0; i < 2; ++i) {
            Start(copies[i]);
            EXPECT_TRUE(WaitUntil(
                [&] {
                    said[i] += copies[i]->readAllStandardError();
                    return said[i].contains(told);
                },
                kRunWaitMs))
                << refused.what << " " << i << "\n"
                << said[i].toStdString();
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(copies[i]->state(), QProcess::Running) << refused.what << " " << i;
            ::kill(pid_t(copies[i]->processId()), SIGTERM);
            EXPECT_TRUE(EndsWell(copies[i])) << refused.what << " " << i;
            said[i] += copies[i]->readAllStandardError();
            EXPECT_EQ(said[i].count(told), 1) << refused.what << " " << i;
        }
    }
}

}  // namespace
