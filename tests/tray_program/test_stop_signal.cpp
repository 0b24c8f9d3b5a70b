// A stop signal at each modal moment of the real VX60Tray: its windows on a private X server, its
// "등록 정보" asked from outside as the tray menu asks it, its password prompt answered by typing
// into it as a user does. Whatever is up, one SIGTERM ends the launcher as a close of its dialog
// does.
#include <signal.h>

#include <QFile>
#include <functional>

#include "XVPW.h"
#include "shipped_files.h"
#include "tray_program_fixture.h"
#include "tray_resources.h"
#include "vx30tray_dlg.h"
#include "x_server.h"

namespace {

namespace desktop = platform::desktop;

const QString kPrompt = "PC-Vestra 비밀번호";  // the password prompts and their messages
const QString kAbout = "VX60Tray";  // the about box names no title: it shows the program's name

struct Moment {
    const char* name;
    bool passwordStored;                     // "s3cret"; else the first "등록 정보" chooses one
    std::function<bool(WindowWalk&)> reach;  // from the moment "등록 정보" was chosen
};

const Moment kMoments[] = {
    {"choosing the first password", false, [](WindowWalk& w) { return w.Reach(kPrompt); }},
    {"the password prompt", true, [](WindowWalk& w) { return w.Reach(kPrompt); }},
    {"the wrong password's message", true,
     [](WindowWalk& w) { return w.Reach(kPrompt) && w.Answer("wrong") && w.Reach(kPrompt); }},
    {"the about box", true,
     [](WindowWalk& w) { return w.Reach(kPrompt) && w.Answer("s3cret") && w.Reach(kAbout); }},
};

class StopSignalTest : public TrayProgramTest {
protected:
    StopSignalTest() {
        EXPECT_TRUE(shipped::Copy({"VX60Tray"}, program));
        // Should a moment take its 10 s to reach, the launcher starts only stand-ins.
        for (const QString& name : kServerStandIns) PlaceStandIn(name);
        PlaceStandIn("VMQServer");
    }
    ~StopSignalTest() override {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished(5000);
        }
    }

    QProcess launcher;
};

// One SIGTERM at each moment: every window goes and the launcher ends by itself with exit code
// 0 (its dialog, and with it the icon, destroyed as a close destroys them), its dialog gone from
// the session, without the hide message that only Exit sends, and the stored password as it was
// (none is stored by a first choice that was stopped).
TEST_F(StopSignalTest, OneStopEndsTheLauncherAtEachModalMoment) {
    XServer x;
    ASSERT_FALSE(x.Display().isEmpty()) << x.Error().toStdString();
    const QString passwordFile = program + "XVAdmin.pw";
    for (const Moment& m : kMoments) {
        QFile::remove(passwordFile);
        QByteArray stored;
        if (m.passwordStored) {
            stored = xvpw::MakeAdminRecord(u"s3cret");
            folder.Write("Program Files/PC Vestra/XVAdmin.pw", stored);
            QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        env.insert("DISPLAY", x.Display());
        launcher.setProcessEnvironment(env);
        launcher.setWorkingDirectory(work);
        launcher.start(program + "VX60Tray", {});
        ASSERT_TRUE(launcher.waitForStarted(10000)) << m.name;
        std::optional<desktop::RemoteWindow> tray;
        ASSERT_TRUE(WaitUntil(
            [&] {
                return (tray = desktop::FindWindow(QString::fromUtf16(kTrayWindowTitle)))
                    .has_value();
            },
            30000))
            << m.name;
        EXPECT_EQ(desktop::SendMessage(*tray, kCommandMessage, ID_TRAY_PROPERTIES, 0), 0) << m.name;
        WindowWalk walk(x, launcher.processId());
        ASSERT_TRUE(m.reach(walk)) << m.name << ": no window " << walk.Missed().toStdString();

        Receiver hideReceiver("hide receiver");
        ::kill(pid_t(launcher.processId()), SIGTERM);
        // Waits with the event loop running: the hide message, were it sent, is answered here.
        const bool ended =
            WaitUntil([&] { return launcher.state() == QProcess::NotRunning; }, 30000);
        const QByteArray err = launcher.readAllStandardError();
        EXPECT_TRUE(ended && launcher.exitStatus() == QProcess::NormalExit &&
                    launcher.exitCode() == 0)
            << m.name << ": " << (ended ? "ended otherwise" : "runs on") << "\n"
            << err.toStdString();
        if (!ended) {
            launcher.kill();
            launcher.waitForFinished(5000);
        }
        EXPECT_FALSE(err.contains("second stop signal")) << m.name;
        EXPECT_FALSE(desktop::FindWindow(QString::fromUtf16(kTrayWindowTitle), 2000).has_value())
            << m.name;
        WaitUntil([] { return false; }, 200);
        EXPECT_TRUE(hideReceiver.received.isEmpty()) << m.name;
        if (m.passwordStored) {
            EXPECT_EQ(TempFolder::ReadFile(passwordFile), stored) << m.name;
        } else {
            EXPECT_FALSE(QFile::exists(passwordFile)) << m.name;
        }
    }
}

}  // namespace
