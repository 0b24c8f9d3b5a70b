// The switch is read once per process, so each case runs in a fresh process of its own: the
// "threadsafe" death-test style starts this program anew for every EXPECT_EXIT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "child_deadline.h"
#include "trace.h"

namespace {

[[noreturn]] void TraceTwice(const char* value) {
    if (value) {
        ::setenv("PCVESTRA_TRACE", value, 1);
    } else {
        ::unsetenv("PCVESTRA_TRACE");
    }
    platform::Trace("first");
    platform::Trace(QString::fromUtf8("\xEB\x91\x98\xEC\xA7\xB8\nline\r\n"));
    std::_Exit(platform::TraceEnabled() ? 3 : 4);
}

// Traces from several threads into a pipe on stderr (writes up to PIPE_BUF are never split);
// exits 0 when every line arrived whole.
[[noreturn]] void TraceFromThreads() {
    SetChildDeadline("the traces' pipe never reached its end");
    ::setenv("PCVESTRA_TRACE", "1", 1);
    int fds[2];
    if (::pipe(fds) != 0 || ::dup2(fds[1], STDERR_FILENO) < 0) std::_Exit(10);
    ::close(fds[1]);
    QByteArray all;
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) all.append(buf, n);
    });
    const QString pad(300, 'x');
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &pad] {
            for (int i = 0; i < kLines; ++i) {
                platform::Trace(QString("t%1 line %2 ").arg(t).arg(i, 4, 10, QChar('0')) + pad);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    ::close(STDERR_FILENO);
    reader.join();

    const QList<QByteArray> lines = all.split('\n');
    if (lines.size() != kThreads * kLines + 1 || !lines.back().isEmpty()) std::_Exit(12);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& l = lines[i];
        if (!l.endsWith(pad.toLatin1()) || l.size() != 13 + pad.size()) std::_Exit(13);
    }
    std::_Exit(0);
}

}  // namespace

TEST(Trace, WritesOneLinePerTraceOnlyWhenSwitchedOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TraceTwice("1"), testing::ExitedWithCode(3),
                "^first\n\xEB\x91\x98\xEC\xA7\xB8 line\n$");
    EXPECT_EXIT(TraceTwice(nullptr), testing::ExitedWithCode(4), "^$");
    EXPECT_EXIT(TraceTwice(""), testing::ExitedWithCode(4), "^$");
    EXPECT_EXIT(TraceTwice("0"), testing::ExitedWithCode(4), "^$");
}

TEST(Trace, LinesFromSeveralThreadsStayWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TraceFromThreads(), testing::ExitedWithCode(0), "");
}
