// The settings window with the sample catalogue, and the about box beside the protection-state
// choice, and the program's icon, rendered offscreen. With XVUI_PICTURE set to a path, the
// picture is also written there (the README shows them).
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>

#include "color_button.h"
#include "color_ref.h"
#include "dialog_units.h"
#include "dialogs/end_xvui_dlg.h"
#include "dialogs/xvui_about_dlg.h"
#include "side_by_side.h"
#include "window/frame_painter.h"
#include "window/program_icon.h"
#include "window_fixture.h"

namespace {

using PictureTest = XvuiWindowTest;

void SaveIfAsked(const QImage& image) {
    const QByteArray out = qgetenv("XVUI_PICTURE");
    if (!out.isEmpty()) {
        EXPECT_TRUE(image.save(QString::fromLocal8Bit(out), "PNG"));
    }
}

TEST_F(PictureTest, TheSampleCatalogueRendersWithItsTabsButtonsAndPage) {
    Install();
    CXVUIDlg& w = Open();
    // The offscreen screen is smaller than a desktop's: take the window out of its maximised
    // state and give it a desktop's size.
    // Geometry events of the maximised state may still be queued and would undo a resize made
    // before them: the size is checked only after the queue has been handled.
    const QSize desktop(1100, 760);
    ASSERT_TRUE(WaitUntil([&] {
        QApplication::processEvents();
        if (!w.isMaximized() && w.size() == desktop) return true;
        w.showNormal();
        w.resize(desktop);
        return false;
    }));
    const QImage image = w.grab().toImage();
    ASSERT_EQ(image.size(), QSize(1100, 760));
    EXPECT_EQ(image.pixel(3, 3), FromColorRef(xvui::kHeaderBlue).rgb());
    EXPECT_EQ(image.pixel(700, 141), FromColorRef(xvui::kHeaderBlue).rgb());
    // The title stands in white on the band, the tabs and the page are drawn.
    int white = 0;
    for (int x = 400; x < 700; ++x) {
        for (int y = 20; y < 45; ++y) white += image.pixel(x, y) == qRgb(255, 255, 255);
    }
    EXPECT_GT(white, 20);
    EXPECT_NE(image.pixel(70, 100), qRgb(255, 255, 255));
    EXPECT_TRUE(PageOf(3000)->isVisible());
    SaveIfAsked(image);
}

const QRgb kLogoField = qRgb(20, 40, 90);
const QRgb kLogoBand = qRgb(120, 170, 230);

// A logo of our own, drawn for the tests: a dark field under a light band, the product's name in
// the middle third.
QImage MakeLogo(QSize size, int fontPixels) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(kLogoField);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width(), size.height() / 3), kLogoBand);
    p.setPen(qRgb(250, 250, 250));
    QFont font;
    font.setFamilies({"Noto Sans CJK KR", "DejaVu Sans"});
    font.setPixelSize(fontPixels);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, size.height() / 3, size.width(), size.height() / 3), Qt::AlignCenter,
               "PC-Vestra");
    return image;
}

using AboutEndPictureTest = XvuiWindowTest;

TEST_F(AboutEndPictureTest, TheAboutBoxAndTheProtectionChoiceRenderWithTheLogo) {
    Install(TestCategory("C", "Tab"));
    QDir().mkpath(folder.Path() + "Image");
    ASSERT_TRUE(MakeLogo({440, 250}, 44).save(folder.Path() + "Image/XVLogo.bmp", "BMP"));
    ASSERT_TRUE(MakeLogo({300, 48}, 14).save(folder.Path() + "XVLogo_s.bmp", "BMP"));
    Open();

    CAboutDlg about(window.get());
    ASSERT_TRUE(about.LogoLoaded());
    about.show();
    about.grab();  // the first paint places the button on the logo
    const QImage aboutImage = about.grab().toImage();
    ASSERT_EQ(aboutImage.size(), QSize(440, 250));
    EXPECT_EQ(aboutImage.pixel(5, 5), kLogoBand);
    EXPECT_EQ(aboutImage.pixel(220, 245), kLogoField);
    auto* ok = about.findChild<CColorButton*>("ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isVisible() && ok->isEnabled());
    EXPECT_EQ(ok->geometry().right() + 1, 440 - 10);
    // The product line: white, rimmed in black, in the bottom rows left of the button.
    int white = 0, black = 0;
    for (int x = 10; x < ok->geometry().left(); ++x) {
        for (int y = 250 - 22; y < 250 - 4; ++y) {
            white += aboutImage.pixel(x, y) == qRgb(255, 255, 255);
            black += aboutImage.pixel(x, y) == qRgb(0, 0, 0);
        }
    }
    EXPECT_GT(white, 30);
    EXPECT_GT(black, 30);

    CEndXVUIDlg end(window.get());
    end.show();
    const QImage endImage = end.grab().toImage();
    ASSERT_EQ(endImage.size(), DialogSize(&end, 200, 150));
    // The small logo fills the top at the dialog's width, the rest is white.
    EXPECT_EQ(endImage.pixel(endImage.width() / 2, 2), kLogoBand);
    EXPECT_EQ(endImage.pixel(2, endImage.height() - 2), qRgb(255, 255, 255));
    EXPECT_TRUE(end.findChild<QRadioButton*>("run")->isChecked());
    for (const char* name : {"ok", "cancel"}) {
        auto* button = end.findChild<CColorButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible() && button->isEnabled()) << name;
        EXPECT_LE(button->geometry().bottom(), endImage.height() - 1) << name;
    }

    const QImage picture = SideBySide(aboutImage, endImage);
    SaveIfAsked(picture);
}

using IconPictureTest = XvuiUiTest;

// The icon at its small, big and file-list sizes on a white field.
TEST_F(IconPictureTest, TheProgramIconShowsTheWhiteShieldWithTheGreenTickOnTheProgramsBlue) {
    const QIcon icon = xvui::ProgramIcon();
    QImage picture(16 + 32 + 48 + 4 * 8, 48 + 2 * 8, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    int x = 8;
    for (int size : {16, 32, 48}) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(size, size));
        int blue = 0, green = 0;
        for (int y = 0; y < size; ++y) {
            for (int i = 0; i < size; ++i) {
                const QColor c = QColor::fromRgba(image.pixel(i, y));
                if (c.alpha() < 255) continue;
                blue += c.blue() > 180 && c.red() < 100;
                green += c.green() > 120 && c.red() < 100 && c.blue() < 100;
            }
        }
        EXPECT_GT(blue, size * size / 4) << size;
        EXPECT_GT(green, 0) << size;
        // The shield stands white at the middle of the icon's upper half.
        EXPECT_EQ(image.pixel(size / 2, size / 4), qRgba(255, 255, 255, 255)) << size;
        painter.drawImage(x, 8 + 48 - size, image);
        x += size + 8;
    }
    painter.end();
    SaveIfAsked(picture);
}

}  // namespace
