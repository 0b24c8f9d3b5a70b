// `cmake --install` of this build into a temporary prefix: the program folder as the build lays
// it out, the project's libraries found beside the programs, the user's settings kept by a
// reinstall, and the installed relay serving on the port the user set.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "qt_print.h"
#include "tcp_client.h"
#include "temp_folder.h"

namespace {

// The outcome of one child process. The code stays -1 and the text empty when the program could
// not be started, crashed or ran past the two-minute limit, so a caller that asserts on code 0
// covers those cases too, though it then has no output to print.
struct ProgramRun {
    int code = -1;
    QString out;  // stdout and stderr
};

// Runs a program to its end, without LD_LIBRARY_PATH, so that only run paths find libraries.
ProgramRun RunProgram(const QString& program, const QStringList& arguments) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_LIBRARY_PATH");
    p.setProcessEnvironment(env);
    // With the channels merged, a single readAll also returns what went to standard error, and a
    // failed assertion can print everything the program said.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    ProgramRun run;
    // The early return hands back the default -1. A child that is still running at this point is
    // killed by the QProcess destructor.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return run;
    run.code = p.exitCode();
    run.out = QString::fromUtf8(p.readAll());
    return run;
}

// Runs cmake's install step on the tree that is already built, with a prefix that overrides the
// configured one. A second call with the same prefix is what the reinstall test relies on.
ProgramRun Install(const QString& prefix) {
    return RunProgram(CMAKE_COMMAND_PATH, {"--install", VX_BUILD_DIR, "--prefix", prefix});
}

bool IsElf(const QString& path) {
    QFile f(path);
    // A file that cannot be opened or has fewer than four bytes counts as no ELF file. The literal
    // is in two pieces because a hex escape takes every hex digit that follows: written as one,
    // the E of ELF would become part of the escape.
    return f.open(QIODevice::ReadOnly) && f.read(4) ==
                                              "\x7f"
                                              "ELF";
}

// Chooses by content, so the suffix of a file does not matter. Subfolders are not entered.
QStringList ElfFilesIn(const QString& folder) {
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (IsElf(folder + '/' + name)) names << name;
    }
    return names;
}

// Each test gets a fresh fixture and so its own folder. The members are initialised in the order
// they are declared and each path is built from the one above it, so they cannot be reordered.
class InstallTest : public ::testing::Test {
protected:
    TempFolder root;
    const QString prefix = root.Path() + "opt/pcvestra";
    const QString bin = prefix + "/bin/";
};

TEST_F(InstallTest, APrefixHoldsTheProgramFolderWithLibrariesFoundBesideThePrograms) {
    const ProgramRun run = Install(prefix);
    ASSERT_EQ(run.code, 0) << run.out.toStdString();

    // Every program, library and plug-in the build made and the factory data (by the names the
    // build gave them: not whatever else lies in its program folder), every default settings
    // file and the change-log folder; nothing else.
    QStringList expected = QStringLiteral(VX_BUILT_FILES).split('/') +
                           QDir(VX_DEFAULTS_DIR).entryList(QDir::Files);
    expected << "Except";
    // Guards the expected list itself: were the build's list short of a name, the comparison below
    // could agree with an install that lacks the same file.
    for (const char* name :
         {"VMQServer", "XVUI", "VXTools", "VX60Tray", "libXVData.so", "libXVDialog.so",
          "XVSampleLock.dll", "VMQServer.ini", "XVDlg.ini", "ServerLogOption.ini"}) {
        EXPECT_TRUE(expected.contains(name)) << name;
    }
    QStringList installed =
        QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The two lists come in unrelated orders, so both are sorted. Joined to one string, they also
    // show a surplus or doubled name, and a failure prints both lists whole.
    expected.sort();
    installed.sort();
    EXPECT_EQ(installed.join(' '), expected.join(' '));
    EXPECT_TRUE(QFileInfo(bin + "Except").isDir());
    for (const QString& name : QDir(VX_DEFAULTS_DIR).entryList(QDir::Files)) {
        EXPECT_EQ(TempFolder::ReadFile(bin + name),
                  TempFolder::ReadFile(VX_DEFAULTS_DIR "/" + name))
            << name.toStdString();
    }
    EXPECT_EQ(TempFolder::ReadFile(bin + "XVOrg.dat"),
              TempFolder::ReadFile(VX_BIN_DIR "/XVOrg.dat"));
    for (const char* program : {"VMQServer", "XVUI", "VXTools", "VX60Tray"}) {
        EXPECT_TRUE(QFileInfo(bin + program).isExecutable()) << program;
    }

    // Run paths name the program's own folder only, and the project's libraries resolve there,
    // not in the build tree.
    int projectLibraries = 0;
    for (const QString& name : ElfFilesIn(bin)) {
        const ProgramRun dynamic = RunProgram("readelf", {"-d", bin + name});
        ASSERT_EQ(dynamic.code, 0) << dynamic.out.toStdString();
        // Accepts either tag, as linkers differ in which one they write. "Library runpath:
        // [$ORIGIN]" captures "$ORIGIN" and passes; a second folder after a colon would be
        // captured too and fail. A file without a run path gives no match here and is left to the
        // ldd checks.
        const QRegularExpression runPath("Library (?:runpath|rpath): \\[(.*)\\]");
        for (auto m = runPath.globalMatch(dynamic.out); m.hasNext();) {
            EXPECT_EQ(m.next().captured(1), "$ORIGIN") << name.toStdString();
        }
        const ProgramRun ldd = RunProgram("ldd", {bin + name});
        ASSERT_EQ(ldd.code, 0) << ldd.out.toStdString();
        EXPECT_FALSE(ldd.out.contains("not found")) << name.toStdString() << ldd.out.toStdString();
        EXPECT_FALSE(ldd.out.contains(VX_BUILD_DIR)) << name.toStdString() << ldd.out.toStdString();
        // Captures the library's name and the path it resolved to, as in "libXVData.so =>
        // /some/folder/libXVData.so"; that path must be the program folder plus the same name.
        const QRegularExpression own("(libXVD\\w*\\.so) => (\\S+)");
        for (auto m = own.globalMatch(ldd.out); m.hasNext();) {
            const auto found = m.next();
            EXPECT_EQ(found.captured(2), bin + found.captured(1)) << name.toStdString();
            ++projectLibraries;
        }
    }
    // Without this count the loop above would also pass when no line matched at all.
    EXPECT_GT(projectLibraries, 0) << "no installed program uses the project's libraries";
}

TEST_F(InstallTest, AReinstallKeepsTheUsersSettingsAndTheInstalledRelayServes) {
    ProgramRun run = Install(prefix);
    ASSERT_EQ(run.code, 0) << run.out.toStdString();

    // The user's port, log choice and catalogue.
    const int port = FreePort();
    QByteArray server = TempFolder::ReadFile(bin + "VMQServer.ini");
    // Checked first because replace does nothing when the text is absent, and the test would go on
    // with an unedited port. The line breaks on both sides tie the match to the whole line.
    ASSERT_TRUE(server.contains("\nPORT=63001\n"));
    server.replace("\nPORT=63001\n", "\nPORT=" + QByteArray::number(port) + "\n");
    QByteArray log = TempFolder::ReadFile(bin + "ServerLogOption.ini");
    ASSERT_TRUE(log.contains("\nUSEDEBUG=0\n"));
    log.replace("\nUSEDEBUG=0\n", "\nUSEDEBUG=1\n");
    const QByteArray catalogue =
        TempFolder::ReadFile(bin + "XVDlg.ini") + "\n[XVSampleNote.dll]\nNAME=the user's page\n";
    const std::pair<const char*, QByteArray> edits[] = {
        {"VMQServer.ini", server}, {"ServerLogOption.ini", log}, {"XVDlg.ini", catalogue}};
    for (const auto& [name, content] : edits) {
        // The file is closed at the end of each turn, so its content is on disk before the second
        // install looks at it.
        QFile f(bin + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    run = Install(prefix);
    ASSERT_EQ(run.code, 0) << run.out.toStdString();
    for (const auto& [name, content] : edits) {
        EXPECT_EQ(TempFolder::ReadFile(bin + name), content) << name;
    }
    EXPECT_TRUE(QDir(bin).entryList({"*default-copy*"}).isEmpty()) << "no partial copy stays";

    // The installed relay, started from elsewhere, reads its settings from its own folder.
    QProcess relay;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_LIBRARY_PATH");
    const SocketFolder sockets;
    env.insert("CORVANE_DIR", sockets.Path() + "ipc");
    env.insert("PCVESTRA_SESSION_DIR", sockets.Path() + "session");
    env.insert("PCVESTRA_DRIVE_ROOT", root.Path() + "drives");
    relay.setProcessEnvironment(env);
    relay.setWorkingDirectory(QDir::rootPath());
    // waitForReadyRead watches the current read channel only, and the line waited for below is
    // looked for on standard error.
    relay.setReadChannel(QProcess::StandardError);
    relay.start(bin + "VMQServer");
    ASSERT_TRUE(relay.waitForStarted(5000));
    QByteArray said;
    // The blank at the end closes the number: without it, port 6300 would also be found in "port
    // 63001".
    const QByteArray ready = "listening on port " + QByteArray::number(port) + " ";
    // The line may arrive in pieces, so the output is gathered and the whole of it searched at
    // each turn, until it is found or 30 s have passed.
    for (const QDeadlineTimer deadline(30000); !said.contains(ready) && !deadline.hasExpired();) {
        relay.waitForReadyRead(100);
        said += relay.readAllStandardError();
    }
    EXPECT_TRUE(said.contains(ready)) << said.toStdString();
    TcpClient agent;
    ASSERT_TRUE(agent.Connect(port));
    ASSERT_TRUE(agent.SendText("CNT_REGCLIENT(PC01,agent,?,vmqsvr)PC01"));
    const auto answer = agent.ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text(), "client connect success");

    ::kill(pid_t(relay.processId()), SIGTERM);
    ASSERT_TRUE(relay.waitForFinished(15000));
    EXPECT_EQ(relay.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(relay.exitCode(), 0);
    EXPECT_EQ(QDir(root.Path() + "drives/c/VXS/VmqLog").entryList({"VMQCNTLOG_*.log"}).size(), 1)
        << "the kept log choice writes the debug log";
}

}  // namespace
