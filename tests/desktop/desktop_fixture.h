#pragma once
// A test of the desktop layer: its own session folder, a QApplication on the offscreen platform
// made anew for each test (the layer's server ends with it), and peers: desktop_peer processes
// whose output lines the test waits for while this process keeps serving its own windows.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cerrno>
#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "desktop.h"
#include "event_wait.h"
#include "scoped_env.h"
#include "temp_folder.h"
#include "unique_fd.h"

extern char** environ;

namespace dt = platform::desktop;

// A desktop_peer process, its standard input and output joined to one socket here. Started with
// posix_spawn: Qt 6.4's QProcess runs its child in this process's memory until exec, where
// ThreadSanitizer's hooks then disturb the state of the calling thread, hiding its later locks.
class Peer {
public:
    ~Peer() { Kill(); }

    // Starts desktop_peer with args; for "windows", true once it printed "ready".
    bool Start(const QStringList& args) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
        m_io = platform::UniqueFd(ends[0]);
        const platform::UniqueFd theirs(ends[1]);
        std::vector<QByteArray> storage{DESKTOP_PEER};
        for (const QString& a : args) storage.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDOUT_FILENO);
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        m_pid = pid;
        if (args.value(0) != u"windows") return true;
        return NextLine("ready ").has_value();
    }
    int64_t Pid() const { return m_pid; }
    void Write(const QByteArray& line) {
        const QByteArray bytes = line + '\n';
        ASSERT_EQ(::send(m_io.Get(), bytes.constData(), bytes.size(), MSG_NOSIGNAL), bytes.size());
    }

    // The first line not yet taken that starts with prefix (taking it), waiting up to ms while
    // this process serves its own windows (ms only bounds a failure: a loaded machine running
    // a sanitizer build starts and answers slowly).
    std::optional<QByteArray> NextLine(const QByteArray& prefix, int ms = 60000) {
        std::optional<QByteArray> found;
        WaitUntil(
            [&] {
                Collect();
                for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
                    if (it->startsWith(prefix)) {
                        found = *it;
                        m_lines.erase(it);
                        return true;
                    }
                }
                return m_ended;
            },
            ms);
        return found;
    }
    // Every line so far that starts with prefix, in order, without taking them.
    QList<QByteArray> Lines(const QByteArray& prefix) {
        Collect();
        QList<QByteArray> out;
        for (const QByteArray& l : m_lines) {
            if (l.startsWith(prefix)) out.push_back(l);
        }
        return out;
    }
    // Ends it with SIGKILL and reaps it, so that its pid is free of it afterwards.
    void Kill() {
        if (m_pid <= 0) return;
        ::kill(pid_t(m_pid), SIGKILL);
        ::waitpid(pid_t(m_pid), nullptr, 0);
        m_pid = 0;
    }

private:
    void Collect() {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(m_io.Get(), buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) m_ended = true;
                break;
            }
            m_pending.append(buf, n);
        }
        for (qsizetype nl; (nl = m_pending.indexOf('\n')) >= 0;) {
            m_lines.push_back(m_pending.left(nl));
            m_pending.remove(0, nl + 1);
        }
    }

    int64_t m_pid = 0;
    platform::UniqueFd m_io;
    QByteArray m_pending;
    std::list<QByteArray> m_lines;
    bool m_ended = false;
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(s_argc, s_argv);
    }
    void TearDown() override {
        peers.clear();
        windows.clear();
        app.reset();
    }

    // A shown, published top-level window of this process; with a message handler that answers
    // "Diff" with wParam - lParam and counts what it gets, unless bare.
    QWidget* OwnWindow(const QString& title, bool bare = false) {
        auto w = std::make_unique<QWidget>();
        w->setWindowTitle(title);
        if (!bare) {
            dt::SetMessageHandler(w.get(), [this](const QString& name, intptr_t wp, intptr_t lp) {
                received.push_back(name);
                return name == u"Diff" ? wp - lp : 0;
            });
        }
        w->show();
        dt::Publish(w.get());
        windows.push_back(std::move(w));
        return windows.back().get();
    }

    Peer& StartPeer(const QStringList& args) {
        peers.push_back(std::make_unique<Peer>());
        EXPECT_TRUE(peers.back()->Start(args)) << args.join(u' ').toStdString();
        return *peers.back();
    }
    Peer& WindowsPeer(const QStringList& titles) {
        return StartPeer(QStringList{QStringLiteral("windows")} + titles);
    }

    QString Session() const { return folder.Path() + "session"; }
    QString SocketOf(int64_t pid) const { return Session() + QStringLiteral("/%1.sock").arg(pid); }

    SocketFolder folder;
    ScopedEnv env{"PCVESTRA_SESSION_DIR", (folder.Path() + "session").toUtf8().constData()};
    std::unique_ptr<QApplication> app;
    std::vector<std::unique_ptr<QWidget>> windows;
    std::vector<std::unique_ptr<Peer>> peers;
    QStringList received;  // names that this process's handlers got

private:
    static inline int s_argc = 1;
    static inline char s_name[] = "desktop_tests";
    static inline char* s_argv[] = {s_name, nullptr};
};
