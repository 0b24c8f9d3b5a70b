#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>

#include "app_start.h"
#include "event_wait.h"
#include "scoped_env.h"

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
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.expected))
            << (c.display ? c.display : "-") << (c.wayland ? c.wayland : "-")
            << (c.platform ? c.platform : "-");
    }
}

TEST(AppStart, StopSignalsReachTheWatcherOnItsThread) {
    platform::PrepareProgramStart();
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int stops = 0;
    platform::StopSignalWatcher watcher([&] { ++stops; });
    ::raise(SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return stops == 1; }));
    ::raise(SIGINT);
    EXPECT_TRUE(WaitUntil([&] { return stops == 2; }));
}
