// The named instance lock between processes.
#include <signal.h>

#include <QDir>

#include "desktop_fixture.h"
#include "instance_lock.h"

namespace {

using platform::InstanceLock;

TEST_F(DesktopTest, ALiveHolderRefusesOthersAndItsDeathFreesTheLock) {
    // The holder's line is awaited before anything else is tried; without that, this process could
    // take the lock before the holder does.
    Peer& holder = StartPeer({"lock", "VX60Tray"});
    ASSERT_EQ(holder.NextLine(""), "locked");
    InstanceLock mine;
    EXPECT_FALSE(mine.TryAcquire("VX60Tray"));
    EXPECT_FALSE(mine.Held());
    Peer& second = StartPeer({"lock", "VX60Tray"});
    EXPECT_EQ(second.NextLine(""), "refused");

    // Killed this way, the holder runs no cleanup code, so the lock has to end with the process
    // itself.
    holder.Kill();
    EXPECT_TRUE(mine.TryAcquire("VX60Tray"));
    EXPECT_TRUE(mine.Held());
    InstanceLock again;  // a second holder in the same process is refused as well
    EXPECT_FALSE(again.TryAcquire("VX60Tray"));
    mine.Release();
    EXPECT_TRUE(again.TryAcquire("VX60Tray"));
}

// A lock bound to an open descriptor stays held as long as some process has that descriptor. The
// child outlives the holder here, so an inherited one would make the last acquire fail.
TEST_F(DesktopTest, AProgramStartedByTheHolderDoesNotKeepTheLock) {
    Peer& holder = StartPeer({"lock", "VXUI", "spawn"});
    ASSERT_EQ(holder.NextLine(""), "locked");
    const auto childLine = holder.NextLine("child ");
    ASSERT_TRUE(childLine);
    // The prefix "child " is six characters long: "child 1234" gives 1234.
    const pid_t child = pid_t(childLine->mid(6).toLongLong());
    ASSERT_GT(child, 0);
    holder.Kill();
    // Signal 0 delivers nothing and only checks that the process exists.
    EXPECT_EQ(::kill(child, 0), 0);  // still running
    InstanceLock mine;
    EXPECT_TRUE(mine.TryAcquire("VXUI"));
    ::kill(child, SIGKILL);
}

TEST_F(DesktopTest, EveryNameIsALockOfItsOwnInOneFileOfTheSessionFolder) {
    // These names would collide or leave the folder under a careless mapping to file names: an
    // escaped form beside its plain one, two cases of a letter, dots, an empty name, and two names
    // of 300 characters that differ only in the last.
    const QStringList names = {
        "a/b",
        "a%2Fb",
        "a_b",
        "x",
        "X",
        ".",
        "..",
        "",
        "../escape",
        "a b",
        "a\\b",
        QString::fromUtf8("한글"),
        QString(300, u'n'),
        QString(299, u'n') + u'm',
    };
    std::vector<std::unique_ptr<InstanceLock>> held;
    for (const QString& name : names) {
        // Each lock stays held while the next is taken, so two names that shared a file would
        // already fail in this loop.
        held.push_back(std::make_unique<InstanceLock>());
        EXPECT_TRUE(held.back()->TryAcquire(name)) << name.toStdString();
    }
    for (const QString& name : names) {
        InstanceLock second;
        EXPECT_FALSE(second.TryAcquire(name)) << name.toStdString();
    }
    const QDir session(Session());
    EXPECT_EQ(session.entryList(QDir::Files | QDir::Hidden).size(), names.size());
    EXPECT_TRUE(session.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    // "../escape" would have shown up here, next to the session folder.
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"session"});
}

}  // namespace
