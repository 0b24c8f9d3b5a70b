// The real VMQServer, started from a copy of the program folder.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "server_fixture.h"

namespace {

// Runs the VMQServer executable as a separate process, from a temporary folder that holds its own
// settings files. SetUp fills that folder, a test then overwrites the settings it cares about, and
// only after that is the process started, because the settings must be in place first. Start
// learns the port from the process's stderr, so a test can use port 0 and still connect. TearDown
// kills a process that a failed assertion left running.
class ProgramTest : public ::testing::Test {
protected:
    // Copies the program and its default settings into a temporary program folder.
    void SetUp() override {
        for (const char* name : {"VMQServer", "VMQServer.ini", "ServerLogOption.ini"}) {
            const QString to = folder.Path() + name;
            ASSERT_TRUE(QFile::copy(QString(VX_BIN_DIR) + "/" + name, to)) << name;
            // QFile::copy carries the source's permissions over, so a read-only source would give
            // a copy that folder.Write could not replace.
            QFile::setPermissions(to, QFile::permissions(to) | QFile::WriteOwner);
        }
    }

    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Starts the copy and returns the port it reports, or 0.
    int Start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PCVESTRA_DRIVE_ROOT", folder.Path() + "drives");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QDir::rootPath());  // not the program folder
        process.setReadChannel(QProcess::StandardError);
        process.start(folder.Path() + "VMQServer", {});
        if (!process.waitForStarted(5000)) return 0;
        // Output is collected over up to 50 waits of 100 ms, since the line may arrive in pieces
        // or after other text.
        QByteArray said;
        const QRegularExpression listening("listening on port (\\d+)");
        for (int i = 0; i < 50; ++i) {
            process.waitForReadyRead(100);
            said += process.readAllStandardError();
            auto m = listening.match(QString::fromUtf8(said));
            if (m.hasMatch()) return m.captured(1).toInt();
        }
        return 0;
    }

    TempFolder folder;
    QProcess process;
};

TEST_F(ProgramTest, ServesFromACopiedFolderAndStopsCleanlyOnTerm) {
    // The copy's own settings decide: an ephemeral port, and the log switched on.
    folder.Write("VMQServer.ini", "[SETUP]\nPORT=0\n");
    folder.Write("ServerLogOption.ini", "[SETUP]\nUSEDEBUG=1\nDEBUGPATH=C:\\VmqLog\n");
    const int port = Start();
    ASSERT_GT(port, 0) << process.readAllStandardError().toStdString();

    TcpClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.SendText("PINGPONG(pc01,agent,?,vmqsvr)1111"));
    auto answer = client.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text(), "PINGPONG(?,?,?,vmqcnt)2222");

    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    // A process that SIGTERM ended by its default action would report CrashExit, so NormalExit
    // shows that the program handled the signal itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(client.WaitClosed());
    // C:\VmqLog from DEBUGPATH becomes drives/c/VmqLog, with the drive letter as a lower-case
    // folder.
    EXPECT_TRUE(QDir(folder.Path() + "drives/c/VmqLog").exists())
        << "the log folder is made below the drive root";
}

TEST_F(ProgramTest, ABusyPortEndsTheProgramWithAnError) {
    CIOCPServer holder(folder.Path());
    ASSERT_TRUE(holder.Start(nullptr, nullptr, 10, 0));
    folder.Write("VMQServer.ini", QString("[SETUP]\nPORT=%1\n").arg(holder.LocalPort()).toUtf8());
    process.start(folder.Path() + "VMQServer", {});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("cannot listen"));
    holder.Stop();
}

}  // namespace
