// The about box, the protection choice in server mode, and the end announcement that reaches
// the settings window.
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>

#include "XVGCode.h"
#include "caption_prompts.h"
#include "color_button.h"
#include "desktop.h"
#include "dialogs/end_xvui_dlg.h"
#include "dialogs/reboot_delay_dlg.h"
#include "dialogs/xvui_about_dlg.h"
#include "window_fixture.h"
#include "xvui_app.h"

namespace {

using SmallDialogTest = XvuiWindowTest;

TEST_F(SmallDialogTest, TheAboutBoxTakesTheLogosSizeAndKeepsItsOwnWithoutOne) {
    Install(TestCategory("C", "Tab"));
    Open();
    {
        CAboutDlg about(window.get());
        EXPECT_FALSE(about.LogoLoaded());
        auto* ok = about.findChild<CColorButton*>("ok");
        const QRect before = ok->geometry();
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
    EXPECT_EQ(ok->geometry().right() + 1, 320 - 10);
    EXPECT_EQ(ok->geometry().bottom() + 1, 180 - 3);
}

// In server mode the about box leaves out the release version row, and the protection choice
// offers no end.
TEST_F(SmallDialogTest, InServerModeTheAboutBoxShowsOnlyTheProductRowAndTheChoiceHasNoEnd) {
    Install(TestCategory("C", "Tab"));
    Open();
    for (const bool server : {false, true}) {
        CAboutDlg about(window.get(), server);
        about.show();
        const QImage image = about.grab().toImage();
        // The rows stand in white with a black rim; nothing else of the box is black.
        const auto blackIn = [&](int top, int bottom) {
            int n = 0;
            for (int x = 0; x < image.width(); ++x) {
                for (int y = top; y < bottom; ++y) n += image.pixel(x, y) == qRgb(0, 0, 0);
            }
            return n;
        };
        const int h = image.height();
        EXPECT_EQ(blackIn(h - 68, h - 48) > 20, !server) << server;  // release version
        EXPECT_GT(blackIn(h - 23, h - 3), 20) << server;             // product line

        CEndXVUIDlg end(window.get(), server);
        end.show();
        EXPECT_TRUE(end.findChild<QRadioButton*>("run")->isVisible()) << server;
        EXPECT_TRUE(end.findChild<QRadioButton*>("stop")->isVisible()) << server;
        EXPECT_EQ(end.findChild<QRadioButton*>("end")->isVisible(), !server) << server;
    }
}

// Once the program has started, the framework's range message of the reboot wait time and every
// other box that names no caption carry the application title, under their own keys; the
// dialog stays open after the range message.
TEST_F(SmallDialogTest, BoxesWithoutACaptionCarryTheApplicationTitle) {
    const QString title = QString::fromUtf8("PC-Vestra7보호환경설정 ");
    const auto ask = [this](CaptionPrompts& prompts) {
        prompt::ScopedPrompts scoped(prompts);
        CSetRebootDelayDlg delay(folder.Path());
        delay.m_nValue = 7;
        delay.show();
        delay.findChild<QLineEdit*>("delay")->setText("16");
        delay.findChild<QPushButton*>("ok")->click();
        EXPECT_TRUE(delay.isVisible());
        VXNMsg(24318, 0, prompt::kMbYesNo | prompt::kMbIconExclamation);
    };
    {
        const CXVUIApp app({"XVUI"});
        CaptionPrompts prompts({"OK", "No"});
        ask(prompts);
        EXPECT_EQ(prompts.captions, (QStringList{"range: " + title, "24318: " + title}));
    }
    // Without the program's start only the dialog's own range message names the title.
    CaptionPrompts prompts({"OK", "No"});
    ask(prompts);
    EXPECT_EQ(prompts.captions, (QStringList{"range: " + title, "24318: "}));
}

TEST_F(SmallDialogTest, TheEndAnnouncementChangesNothing) {
    Install(TestCategory("C", "Tab"));
    CXVUIDlg& w = Open();
    EXPECT_GE(platform::desktop::BroadcastMessage(kHideMessageName, 1, 1), 1);
    WaitUntil([] { return false; }, 300);  // the window handles what was posted
    EXPECT_FALSE(ended);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(Asked().isEmpty());
}

}  // namespace
