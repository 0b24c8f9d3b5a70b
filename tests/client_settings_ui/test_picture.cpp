// The settings window with the sample catalogue, rendered offscreen. With XVUI_PICTURE set to a
// path, the picture is also written there (the README shows it).
#include <QImage>
#include <QPixmap>

#include "color_ref.h"
#include "frame_painter.h"
#include "window_fixture.h"

namespace {

using PictureTest = XvuiWindowTest;

TEST_F(PictureTest, TheSampleCatalogueRendersWithItsTabsButtonsAndPage) {
    Install();
    CXVUIDlg& w = Open();
    // The offscreen screen is smaller than a desktop's: take the window out of its maximised
    // state and give it a desktop's size.
    w.showNormal();
    w.resize(1100, 760);
    ASSERT_TRUE(WaitUntil([&] { return w.size() == QSize(1100, 760); }));
    QApplication::processEvents();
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
    const QByteArray out = qgetenv("XVUI_PICTURE");
    if (!out.isEmpty()) {
        EXPECT_TRUE(image.save(QString::fromLocal8Bit(out), "PNG"));
    }
}

}  // namespace
