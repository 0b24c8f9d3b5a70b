// Starting sibling programs without a shell.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "desktop_fixture.h"
#include "process_start.h"

namespace {

using ProcessStart = DesktopTest;

// A NUL ends an entry and does not merely separate two, so empty arguments survive: "a\0\0b\0"
// gives "a", "" and "b". A tail without its NUL is dropped.
QStringList SplitNulEnded(const QByteArray& all) {
    QStringList out;
    qsizetype at = 0;
    while (at < all.size()) {
        const qsizetype end = all.indexOf('\0', at);
        if (end < 0) break;
        out.push_back(QString::fromUtf8(all.mid(at, end - at)));
        at = end + 1;
    }
    return out;
}

TEST_F(ProcessStart, ASiblingGetsItsArgumentsUnchangedAndLeavesNoZombie) {
    // A shell would split, expand or unquote most of these, so they arrive unchanged only if no
    // shell is involved.
    const QStringList args = {"two words", "say \"hi\"",  "'single'",
                              "",          "back\\slash", "$HOME",
                              "*",         "a;b|c&",      QString::fromUtf8("한글")};
    // The ".exe" ending and its case must not matter: all the spellings have to start the same
    // program.
    const QString names[] = {"desktop_peer", "desktop_peer.exe", "DESKTOP_PEER.EXE", DESKTOP_PEER};
    int i = 0;
    for (const QString& name : names) {
        // A file of its own for each round keeps the output of an earlier round from satisfying
        // the wait.
        const QString out = folder.Path() + QStringLiteral("args%1").arg(i++);
        const long long pid = platform::StartProcess(name, QStringList{"args", out} + args);
        ASSERT_GT(pid, 0) << name.toStdString();
        EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(out); })) << name.toStdString();
        EXPECT_EQ(SplitNulEnded(TempFolder::ReadFile(out)), args) << name.toStdString();
        // Reaped once it ended: nothing is left under its pid.
        EXPECT_TRUE(WaitUntil([&] {
            // A zombie keeps its entry under /proc until its parent has waited for it, so the
            // entry vanishes only after reaping.
            return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
        })) << name.toStdString();
    }
}

TEST_F(ProcessStart, AProgramThatIsNotThereGivesZero) {
    const QString plain = folder.Write("plain.txt", "#!/bin/sh\n");
    const QString names[] = {
        "no_such_program",
        "no_such_program.exe",
        "sh" /* on PATH, not a sibling */,
        "/nonexistent/desktop_peer",
        plain /* not executable */,
        folder.Path(),
        ".exe",
        "",
    };
    for (const QString& name : names) {
        // A file that exists but cannot be executed must give 0 as well, not the pid of a child
        // that failed to become the program.
        EXPECT_EQ(platform::StartProcess(name, {"x"}), 0) << name.toStdString();
    }
}

}  // namespace
