/*
 * Checks what a program start leaves in QT_QPA_PLATFORM for different displays, and that a start's
 * signal wait reports a stop signal without consuming it. Both tests work on state of the whole
 * process, the environment and its signals.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "app_start.h"
#include "scoped_env.h"
#include "stop_signals_taken.h"

TEST(AppStart, ChoosesOffscreenOnlyWithoutADisplay) {
    const struct {
        const char* display;
        const char* wayland;
        const char* platform;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, "offscreen"},
        {":0", nullptr, nullptr, ""},
        {nullptr, "wayland-0", nullptr, ""},
        {nullptr, nullptr, "vnc", "vnc"},
        {":0", nullptr, "xcb", "xcb"},
    };
    for (const auto& c : cases) {
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        ScopedEnv platformName("QT_QPA_PLATFORM", c.platform);
        platform::PrepareProgramStart();
        // qgetenv returns an empty array for an unset variable too, so an expected "" covers both
        // unset and empty.
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.expected))
            << (c.display ? c.display : "-") << (c.wayland ? c.wayland : "-")
            << (c.platform ? c.platform : "-");
    }
}

// A start's wait sees each stop signal without taking it: the watcher made after the start must
// still get one the start did not stop for.
TEST(AppStart, AStartsWaitSeesAStopSignalAndLeavesItPending) {
    for (const int signo : {SIGTERM, SIGINT}) {
        const StopSignalsTaken taken;
        const platform::StopSignalWait wait;
        ASSERT_GE(wait.Fd(), 0);
        EXPECT_FALSE(wait.For(0)) << signo;
        // The signal has to be blocked by now: otherwise its default action would end the test
        // program, and sigpending could not report it below.
        ASSERT_EQ(::raise(signo), 0);
        EXPECT_TRUE(wait.For(0)) << signo;
        EXPECT_TRUE(wait.For(0)) << signo << ": taken by the first look";
        sigset_t pending;
        sigemptyset(&pending);
        ASSERT_EQ(::sigpending(&pending), 0);
        EXPECT_EQ(sigismember(&pending, signo), 1) << signo;
    }
}
