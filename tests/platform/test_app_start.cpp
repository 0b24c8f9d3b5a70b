#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <utility>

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

// A program whose stop waits in a question when a second stop signal comes; it would end
// normally once the question gave up.
void StopTwiceWhileAsking() {
    platform::PrepareProgramStart();
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    static bool raised = false;
    platform::StopSignalWatcher watcher([] {
        if (!std::exchange(raised, true)) ::raise(SIGTERM);  // comes while this stop still waits
        QEventLoop question;
        QTimer::singleShot(3000, &question, &QEventLoop::quit);
        question.exec();
    });
    ::raise(SIGTERM);
    QTimer::singleShot(5000, &app, &QCoreApplication::quit);
    app.exec();
    std::exit(0);
}

TEST(AppStartDeathTest, ASecondStopSignalWhileTheFirstIsHandledEndsTheProgramByIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StopTwiceWhileAsking(), ::testing::KilledBySignal(SIGTERM), "second stop signal");
}
