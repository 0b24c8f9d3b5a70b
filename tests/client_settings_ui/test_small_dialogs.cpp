// The about box and the end announcement that reaches the settings window.
#include <QImage>

#include "color_button.h"
#include "desktop.h"
#include "window_fixture.h"
#include "xvui_about_dlg.h"

namespace {

using SmallDialogTest = XvuiWindowTest;

TEST_F(SmallDialogTest, TheAboutBoxTakesTheLogosSizeAndKeepsItsOwnWithoutOne) {
    Install(TestCategory("C", "Tab"));
    Open();
    {
        // The inner scope ends this box before the logo file is written; a second box is made
        // afterwards to pick the logo up.
        CAboutDlg about(window.get());
        EXPECT_FALSE(about.LogoLoaded());
        auto* ok = about.findChild<CColorButton*>("ok");
        const QRect before = ok->geometry();
        // Drawing the box must not move the button when there is no logo. With a logo, its place
        // is likewise read only after a grab.
        about.grab();
        EXPECT_EQ(ok->geometry(), before);
    }
    QImage logo(320, 180, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    QDir().mkpath(folder.Path() + "Image");
    ASSERT_TRUE(logo.save(folder.Path() + "Image/XVLogo.bmp", "BMP"));
    CAboutDlg about(window.get());
    ASSERT_TRUE(about.LogoLoaded());
    EXPECT_EQ(about.size(), QSize(320, 180));
    about.grab();
    auto* ok = about.findChild<CColorButton*>("ok");
    // QRect's right and bottom are the last pixels inside, hence the + 1: the button ends at 310
    // and 177.
    EXPECT_EQ(ok->geometry().right() + 1, 320 - 10);
    EXPECT_EQ(ok->geometry().bottom() + 1, 180 - 3);
}

TEST_F(SmallDialogTest, TheEndAnnouncementChangesNothing) {
    Install(TestCategory("C", "Tab"));
    CXVUIDlg& w = Open();
    // At least one receiver must be reached, or the checks below would pass without any
    // announcement.
    EXPECT_GE(platform::desktop::BroadcastMessage(kHideMessageName, 1, 1), 1);
    WaitUntil([] { return false; }, 300);  // the window handles what was posted
    EXPECT_FALSE(ended);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(Asked().isEmpty());
}

}  // namespace
