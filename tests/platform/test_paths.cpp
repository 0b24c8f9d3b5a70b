/*
 * Checks how setting paths in Windows form become paths on this system. FromSettingPath places a
 * drive below the drive root, DriveRoot chooses that root from environment variables, and
 * ResolveCaseInsensitive matches names to existing ones of another case. The first two are tested
 * under set variables, the third against real files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "paths.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace paths = platform::paths;

TEST(Paths, FromSettingPathMapsDrivesBelowTheRoot) {
    // The slash at the end must not be doubled: "C:" gives "/srv/drives/c".
    ScopedEnv root("PCVESTRA_DRIVE_ROOT", "/srv/drives/");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\VXS\\VmqLog", "/srv/drives/c/VXS/VmqLog"},
        {"d:/a\\b", "/srv/drives/d/a/b"},
        {"C:\\VXS\\VmqLog\\", "/srv/drives/c/VXS/VmqLog/"},
        {"C:\\a\\\\b", "/srv/drives/c/a//b"},
        {"C:", "/srv/drives/c"},
        {"C:rel", "/srv/drives/c/rel"},
        {"/var/log\\vmq", "/var/log/vmq"},
        {"rel\\dir", "rel/dir"},
        {"\\\\server\\share", "//server/share"},
        {"1:\\x", "1:/x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(paths::FromSettingPath(c.in), c.out) << c.in;
}

TEST(Paths, DriveRootFallsBackToXdgDataThenHome) {
    const struct {
        const char* root;
        const char* xdg;
        const char* expected;
    } cases[] = {
        {"/r//", "/xdg", "/r"},
        {nullptr, "/xdg", "/xdg/pcvestra"},
        {"", "/xdg", "/xdg/pcvestra"},
        {nullptr, "relative", "/home/someone/.local/share/pcvestra"},
        {nullptr, nullptr, "/home/someone/.local/share/pcvestra"},
    };
    ScopedEnv home("HOME", "/home/someone");
    // An empty root counts as unset, and a relative XDG_DATA_HOME is passed over in favour of
    // HOME.
    for (const auto& c : cases) {
        ScopedEnv root("PCVESTRA_DRIVE_ROOT", c.root);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(paths::DriveRoot(), c.expected)
            << (c.root ? c.root : "-") << " " << (c.xdg ? c.xdg : "-");
    }
}

TEST(Paths, ResolveCaseInsensitiveFindsWhatWindowsWould) {
    TempFolder dir;
    dir.Write("Logs/VmqLog/file.TXT", "x");
    // The two spellings must exist side by side, so the temporary folder has to be on a
    // case-sensitive file system.
    dir.Write("Two/Ab/x", "");
    dir.Write("Two/aB/x", "");
    dir.Write("Exact/a", "");
    dir.Write("Exact/A", "");
    const QString base = dir.Path();
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"logs/VMQLOG/FILE.txt", "Logs/VmqLog/file.TXT"},
        {"LOGS/vmqlog/new/Deeper", "Logs/VmqLog/new/Deeper"},  // missing part kept as written
        {"logs//vmqlog/", "Logs//VmqLog/"},
        {"Exact/a", "Exact/a"},    // a name that exists as written is taken as it is
        {"two/AB/x", "Two/Ab/x"},  // of several matches the first in name order
        {"nothing/here", "nothing/here"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths::ResolveCaseInsensitive(base + c.in), base + c.out) << c.in;
    }
}

TEST(Paths, ExecutableFolderHoldsThisProgram) {
    const QString folder = paths::ExecutableFolder();
    ASSERT_TRUE(folder.startsWith('/'));
    ASSERT_TRUE(folder.endsWith('/'));
    // Resolving links on both sides makes the paths comparable. The test program must be built
    // under the name platform_tests.
    EXPECT_EQ(QFileInfo(folder + "platform_tests").canonicalFilePath(),
              QFileInfo("/proc/self/exe").canonicalFilePath());
}
