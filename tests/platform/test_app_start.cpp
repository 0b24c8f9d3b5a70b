#include <gtest/gtest.h>

#include "app_start.h"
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
