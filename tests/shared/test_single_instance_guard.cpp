// The single-instance guard's three outcomes: first copy, another live copy, no lock at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <chrono>

#include "scoped_env.h"
#include "single_instance_guard.h"
#include "stderr_capture.h"
#include "temp_folder.h"
#include "unique_fd.h"

extern char** environ;

namespace {

using Result = platform::InstanceLock::Result;

// A desktop_peer holding a named lock until it is killed.
class LockHolder {
public:
    explicit LockHolder(const QString& name) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        m_io = platform::UniqueFd(ends[0]);
        const platform::UniqueFd theirs(ends[1]);
        QByteArray exe = DESKTOP_PEER, verb = "lock", lockName = name.toUtf8();
        char* argv[] = {exe.data(), verb.data(), lockName.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDOUT_FILENO);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0) m_pid = pid;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~LockHolder() { Kill(); }

    // The peer's first line ("locked" or "refused"), waiting up to a minute (a bound for a
    // failure only: a loaded machine running a sanitizer build starts the peer slowly).
    QByteArray Answer() {
        QByteArray line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        timeval tv{0, 100000};
        ::setsockopt(m_io.Get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        while (!line.endsWith('\n') && std::chrono::steady_clock::now() < until) {
            char c;
            const ssize_t n = ::recv(m_io.Get(), &c, 1, 0);
            if (n == 0) break;
            if (n == 1) line.append(c);
        }
        return line.trimmed();
    }
    void Kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    platform::UniqueFd m_io;
};

class GuardTest : public ::testing::Test {
protected:
    SocketFolder folder;
    ScopedEnv env{"PCVESTRA_SESSION_DIR", (folder.Path() + "session").toUtf8().constData()};
};

TEST_F(GuardTest, TheFirstCopyRunsAndASecondWhileItLivesIsRefused) {
    {
        SingleInstanceGuard first(QString::fromUtf16(kAdminToolGuardName));
        EXPECT_EQ(first.Result(), Result::kAcquired);
        EXPECT_FALSE(first.IsAnotherInstance());
        LockHolder second(QString::fromUtf16(kAdminToolGuardName));
        EXPECT_EQ(second.Answer(), "refused");
        // The tray launcher's name is a guard of its own.
        SingleInstanceGuard tray(QString::fromUtf16(kTrayLauncherGuardName));
        EXPECT_FALSE(tray.IsAnotherInstance());
    }
    // Gone with its guard: a new copy starts normally.
    LockHolder later(QString::fromUtf16(kAdminToolGuardName));
    EXPECT_EQ(later.Answer(), "locked");
}

TEST_F(GuardTest, AnotherLiveProcessMakesThisTheSecondCopyUntilItDies) {
    LockHolder holder(QString::fromUtf16(kAdminToolGuardName));
    ASSERT_EQ(holder.Answer(), "locked");
    {
        SingleInstanceGuard guard(QString::fromUtf16(kAdminToolGuardName));
        EXPECT_EQ(guard.Result(), Result::kHeldByOther);
        EXPECT_TRUE(guard.IsAnotherInstance());
    }
    holder.Kill();
    SingleInstanceGuard guard(QString::fromUtf16(kAdminToolGuardName));
    EXPECT_EQ(guard.Result(), Result::kAcquired);
    EXPECT_FALSE(guard.IsAnotherInstance());
}

TEST_F(GuardTest, NoLockAtAllCountsAsTheFirstCopy) {
    const QString file = folder.Write("not-a-folder", "x");
    const QString openFolder = folder.Path() + "open";
    ASSERT_TRUE(QDir().mkdir(openFolder));
    ::chmod(QFile::encodeName(openFolder).constData(), 0777);
    // A relative path, a file, and a folder open to others.
    const QByteArray fileValue = file.toUtf8(), openValue = openFolder.toUtf8();
    for (const char* session : {"relative/session", fileValue.constData(), openValue.constData()}) {
        ScopedEnv broken("PCVESTRA_SESSION_DIR", session);
        SingleInstanceGuard guard(QString::fromUtf16(kAdminToolGuardName));
        EXPECT_EQ(guard.Result(), Result::kError) << session;
        EXPECT_FALSE(guard.IsAnotherInstance()) << session;
    }
}

TEST_F(GuardTest, ALockFileThatCannotBeOpenedIsAnErrorNotAnotherCopy) {
    {
        SingleInstanceGuard made(QStringLiteral("VXGuardTest"));  // makes the lock file
        ASSERT_EQ(made.Result(), Result::kAcquired);
    }
    // A directory where the lock file should be: open(O_RDWR) fails whoever runs the test.
    const QString session = folder.Path() + "session";
    const QString lockFile = session + "/VXGuardTest.lock";
    ASSERT_TRUE(QFile::remove(lockFile));
    ASSERT_TRUE(QDir().mkdir(lockFile));
    StderrCapture err;
    SingleInstanceGuard guard(QStringLiteral("VXGuardTest"));
    EXPECT_EQ(guard.Result(), Result::kError);
    EXPECT_FALSE(guard.IsAnotherInstance());
    // Said once, with the file and the reason.
    EXPECT_EQ(err.Text().count("cannot open " + QFile::encodeName(lockFile) + ": Is a directory"),
              1)
        << err.Text().toStdString();
}

}  // namespace
