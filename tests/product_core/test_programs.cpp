// Starting and ending programs: command lines split as Windows splits them, and the end of
// every copy of one executable but the caller.
#include <gtest/gtest.h>

#include <QProcess>
#include <memory>

#include "XVGCode.h"
#include "event_wait.h"
#include "product_fixture.h"

namespace {

// A product_peer that sleeps, started from path.
std::unique_ptr<QProcess> StartSleeper(const QString& path, bool stubborn = false) {
    auto p = std::make_unique<QProcess>();
    p->start(path, stubborn ? QStringList{"sleep", "stubborn"} : QStringList{"sleep"});
    EXPECT_TRUE(p->waitForStarted(10000));
    // "ready" comes after it set up its signals.
    EXPECT_TRUE(p->waitForReadyRead(10000));
    EXPECT_EQ(p->readLine(), "ready\n");
    return p;
}

}  // namespace

TEST(TerminateProgram, EndsEveryCopyOfThatFileButTheCaller) {
    ProgramFolder folder;
    ProgramFolder other;  // the same program under another path
    auto a = StartSleeper(folder.Peer());
    auto b = StartSleeper(folder.Peer());
    auto stubborn = StartSleeper(folder.Peer(), true);
    auto elsewhere = StartSleeper(other.Peer());

    // Named the Windows way; the caller is a copy of that very file.
    const PeerRun run = folder.Run({"terminate", folder.Path() + "PRODUCT_PEER.exe"});
    EXPECT_EQ(run.out, "ended 3\nalive\n");
    EXPECT_EQ(run.exitCode, 0);

    for (QProcess* p : {a.get(), b.get()}) {
        ASSERT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);
    }
    ASSERT_TRUE(stubborn->waitForFinished(10000));
    EXPECT_EQ(stubborn->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(elsewhere->state(), QProcess::Running);
    elsewhere->kill();
    elsewhere->waitForFinished(10000);

    EXPECT_EQ(TerminateProgram(folder.Path() + "missing.exe"), 0);
    EXPECT_EQ(TerminateProgram(folder.Peer()), 0);  // none running
}

TEST(WinExec, StartsTheProgramWithItsArgumentsAsWindowsSplitsThem) {
    ProgramFolder folder;
    const QString out = folder.Path() + "args.out";
    const QString line =
        "\"" + folder.Path() + "product_peer.exe\" args \"" + out + "\" \"a b\" c\\\"d \"\" e\\\\f";
    ASSERT_NE(WinExecWide(line, 5), 0);
    ASSERT_TRUE(WaitUntil([&] { return TempFolder::ReadFile(out).count('\0') == 4; }));
    EXPECT_EQ(TempFolder::ReadFile(out), QByteArray("a b\0c\"d\0\0e\\\\f\0", 14));

    QFile::remove(out);
    ASSERT_NE(RequestWinExecBySystemAndUserDesktop(folder.Path() + "product_peer args " + out +
                                                   " /password:x"),
              0);
    ASSERT_TRUE(WaitUntil([&] { return TempFolder::ReadFile(out).count('\0') == 1; }));
    EXPECT_EQ(TempFolder::ReadFile(out), QByteArray("/password:x\0", 12));

    EXPECT_EQ(WinExecWide(folder.Path() + "nothing.exe /x", 5), 0);
    EXPECT_EQ(WinExecWide("   ", 5), 0);
}
