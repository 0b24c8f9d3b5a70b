// The protection switcher's command line and the bounded wait for a page.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "qt_print.h"
#include "storage/page_wait.h"
#include "storage/switcher.h"
#include "windows_command_line.h"

namespace {

// Checks the text that starts the protection switcher and the wait that polls a page. The first
// test pins the exact run and close commands for given folders, states and passwords. The second
// passes such commands to the command-line splitter and expects exactly two arguments back, so
// quoting that merely looks right still fails. The wait takes a callback that gives non-zero once
// the page is done and a time limit, and its result tells which came first.
TEST(SwitcherTest, CommandLinesKeepTheirFormAndQuoteOnlyWhatWouldSplit) {
    const struct {
        QString folder;
        // State 1 gives "on"; the rows with 0 and 7 both give "off".
        int state;
        QString password;
        QString run;
        QString close;
    } cases[] = {
        {"/opt/vx/", 1, "secret", "/opt/vx/XVSwitch.exe /run:on:secret",
         "/opt/vx/XVSwitch.exe /close:secret"},
        {"/opt/vx/", 0, "secret", "/opt/vx/XVSwitch.exe /run:off:secret",
         "/opt/vx/XVSwitch.exe /close:secret"},
        {"/opt/vx/", 7, "", "/opt/vx/XVSwitch.exe /run:off:", "/opt/vx/XVSwitch.exe /close:"},
        {"/opt/vx/", 1, "a b", "/opt/vx/XVSwitch.exe \"/run:on:a b\"",
         "/opt/vx/XVSwitch.exe \"/close:a b\""},
        {"/opt/vx/", 1, "q\"x", "/opt/vx/XVSwitch.exe \"/run:on:q\\\"x\"",
         "/opt/vx/XVSwitch.exe \"/close:q\\\"x\""},
        {"/opt/vx/", 1, "x\\ y\\", "/opt/vx/XVSwitch.exe \"/run:on:x\\ y\\\\\"",
         "/opt/vx/XVSwitch.exe \"/close:x\\ y\\\\\""},
        {"/opt/v x/", 1, "pw", "\"/opt/v x/XVSwitch.exe\" /run:on:pw",
         "\"/opt/v x/XVSwitch.exe\" /close:pw"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xvui::SwitcherRunCommand(c.folder, c.state, c.password), c.run);
        EXPECT_EQ(xvui::SwitcherCloseCommand(c.folder, c.password), c.close);
    }
}

TEST(SwitcherTest, TheSplitterGivesBackTheProgramAndTheWholePassword) {
    const QString passwords[] = {"", "pw", "a b", "q\"x", "x\\ y\\", "\\\"", "\t tab", "끝 \\"};
    for (const QString& folder : {QStringLiteral("/opt/vx/"), QStringLiteral("/opt/v x/")}) {
        for (const QString& password : passwords) {
            const QStringList run =
                platform::SplitWindowsCommandLine(xvui::SwitcherRunCommand(folder, 1, password));
            EXPECT_EQ(run, QStringList({folder + "XVSwitch.exe", "/run:on:" + password}));
            const QStringList close =
                platform::SplitWindowsCommandLine(xvui::SwitcherCloseCommand(folder, password));
            EXPECT_EQ(close, QStringList({folder + "XVSwitch.exe", "/close:" + password}));
        }
    }
}

TEST(PageWaitTest, EndsWhenThePageFinishesOrItsLimitPasses) {
    // A finished page counts even with no time left, so the callback has to be asked before the
    // limit is applied.
    EXPECT_TRUE(xvui::WaitForPage([] { return 1; }, std::chrono::milliseconds(0)));

    std::atomic<int> finished{0};
    std::thread page([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        finished = 1;
    });
    EXPECT_TRUE(xvui::WaitForPage([&] { return finished.load(); }, std::chrono::seconds(30)));
    // Destroying a std::thread that was not joined ends the program, so the check above is an
    // EXPECT, which goes on to this join when it fails.
    page.join();

    int polls = 0;
    const auto start = std::chrono::steady_clock::now();
    // The comma operator counts the poll and then gives 0, so this page is never finished.
    EXPECT_FALSE(xvui::WaitForPage([&] { return ++polls, 0; }, std::chrono::milliseconds(50)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    // It pauses between polls instead of spinning.
    EXPECT_LE(polls, 60);
}

}  // namespace
