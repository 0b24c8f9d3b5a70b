// Show, hide and close requests to a window of another process.
#include "desktop_fixture.h"
#include "show_recorder.h"

namespace {

TEST_F(DesktopTest, ShowCommandsSetTheVisibilityOfAWindowOfAnotherProcess) {
    WindowsPeer({"Alpha"});
    const auto alpha = dt::FindWindow("Alpha");
    ASSERT_TRUE(alpha);
    const struct {
        int command;
        intptr_t visible;
    } cases[] = {{dt::SW_HIDE, 0},       {dt::SW_SHOW, 1}, {dt::SW_HIDE, 0},
                 {dt::SW_SHOWNORMAL, 1}, {dt::SW_HIDE, 0}, {dt::SW_SHOWNA, 1}};
    for (const auto& c : cases) {
        EXPECT_TRUE(dt::ShowWindow(*alpha, c.command)) << c.command;
        EXPECT_EQ(dt::SendMessage(*alpha, "IsVisible", 0, 0), c.visible) << c.command;
    }
    EXPECT_FALSE(dt::ShowWindow(*alpha, 3));  // a command the layer does not carry out
    EXPECT_EQ(dt::SendMessage(*alpha, "IsVisible", 0, 0), 1);

    QWidget* own = OwnWindow("Home");
    const auto home = dt::FindWindow("Home");
    ASSERT_TRUE(home);
    EXPECT_TRUE(dt::ShowWindow(*home, dt::SW_HIDE));
    EXPECT_FALSE(own->isVisible());
}

// SW_SHOWNA asks the platform not to activate the window, whether or not Qt has made its native
// window yet; the show commands that activate still do so afterwards.
TEST_F(DesktopTest, ShowNoActivateShowsWithoutActivationOnlyThatOnce) {
    ShowRecorder recorder;
    const struct {
        bool shownBefore;
        const char* title;
    } windowCases[] = {{false, "Fresh"}, {true, "Seen"}};
    for (const auto& w : windowCases) {
        QWidget* own;
        if (w.shownBefore) {
            own = OwnWindow(w.title);
            own->hide();
        } else {
            windows.push_back(std::make_unique<QWidget>());
            own = windows.back().get();
            own->setWindowTitle(w.title);
            dt::Publish(own);
        }
        const auto found = dt::FindWindow(w.title);
        ASSERT_TRUE(found);
        for (const int command : {dt::SW_SHOWNA, dt::SW_HIDE, dt::SW_SHOW, dt::SW_HIDE,
                                  dt::SW_SHOWNA, dt::SW_HIDE, dt::SW_SHOWNORMAL}) {
            EXPECT_TRUE(dt::ShowWindow(*found, command)) << w.title << " " << command;
        }
        std::vector<bool> expected{true, false, true, false};
        if (w.shownBefore) expected.insert(expected.begin(), false);  // OwnWindow's own show
        EXPECT_EQ(recorder.Shows(own), expected) << w.title;
        EXPECT_FALSE(own->testAttribute(Qt::WA_ShowWithoutActivating)) << w.title;
    }
}

TEST_F(DesktopTest, CloseWithWaitReturnsOnceTheWindowsCloseEventRan) {
    Peer& peer = WindowsPeer({"Alpha", "~Stubborn", "Gamma"});
    const auto alpha = dt::FindWindow("Alpha");
    const auto stubborn = dt::FindWindow("Stubborn");
    const auto gamma = dt::FindWindow("Gamma");
    ASSERT_TRUE(alpha && stubborn && gamma);

    EXPECT_TRUE(dt::CloseWindow(*alpha, /*wait=*/true));
    // Printed before the reply left the peer, so it is in the pipe already: no waiting.
    EXPECT_EQ(peer.Lines("closed Alpha").size(), 1);
    EXPECT_EQ(dt::SendMessage(*alpha, "IsVisible", 0, 0), 0);

    // The window's closeEvent decides.
    EXPECT_TRUE(dt::CloseWindow(*stubborn, /*wait=*/true));
    EXPECT_TRUE(peer.NextLine("closed Stubborn"));
    EXPECT_EQ(dt::SendMessage(*stubborn, "IsVisible", 0, 0), 1);

    EXPECT_TRUE(dt::CloseWindow(*gamma, /*wait=*/false));
    EXPECT_TRUE(peer.NextLine("closed Gamma"));
    EXPECT_EQ(dt::SendMessage(*gamma, "IsVisible", 0, 0), 0);

    EXPECT_FALSE(dt::CloseWindow({alpha->pid, alpha->id + 100}, true));
    EXPECT_FALSE(dt::CloseWindow({alpha->pid, alpha->id + 100}, false));
}

TEST_F(DesktopTest, AProgramThatEndsOnCloseStillAnswersTheCloseRequest) {
    // The reply is completed just before the program takes its layer down; it must go out.
    for (int round = 0; round < 10; ++round) {
        Peer& peer = WindowsPeer({"^Last"});
        const auto last = dt::FindWindow("Last");
        ASSERT_TRUE(last);
        EXPECT_TRUE(dt::CloseWindow(*last, /*wait=*/true)) << "round " << round;
        EXPECT_TRUE(peer.NextLine("closed Last"));
    }
}

}  // namespace
