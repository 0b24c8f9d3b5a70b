// The painted frame of the main window and the single-instance test by its title.
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "color_ref.h"
#include "desktop.h"
#include "single_window.h"
#include "ui_fixture.h"
#include "window/frame_painter.h"

namespace {

using FramePainterTest = XvuiUiTest;
using SingleWindowTest = XvuiUiTest;

TEST_F(FramePainterTest, FrameBandSeparatorsAndLinesLieWhereTheWindowExpectsThem) {
    const int w = 1200, h = 760;
    // Five buttons need four separators and one button needs none, so both the drawn and the
    // absent case are covered.
    for (const int buttons : {5, 1}) {
        QImage image(w, h, QImage::Format_RGB32);
        // No expected colour is magenta, so a checked pixel that PaintFrame leaves unpainted fails
        // its comparison.
        image.fill(Qt::magenta);
        {
            // The inner scope ends the painter before the image's pixels are read.
            QPainter painter(&image);
            xvui::PaintFrame(painter, w, h, buttons, QString(), QString());
        }
        const QRgb blue = FromColorRef(xvui::kHeaderBlue).rgb();
        const QRgb grey = FromColorRef(xvui::kFrameGrey).rgb();
        const QRgb light = FromColorRef(xvui::kSeparatorGrey).rgb();
        const QRgb white = qRgb(255, 255, 255);
        // The other checks take their blue from the same constant and conversion, so only this
        // literal catches a change in either.
        EXPECT_EQ(blue, qRgb(0x00, 0x85, 0xE3));
        const struct {
            int x, y;
            QRgb colour;
        } points[] = {
            {0, 0, grey},         {w - 1, h - 1, grey}, {0, 300, grey},    {1, 1, blue},
            {500, 49, blue},      {500, 50, white},     {2, h - 2, white}, {135, 60, light},
            {135, h - 21, light}, {135, h - 20, white}, {136, 100, white}, {140, 140, blue},
            {w - 21, 141, blue},  {w - 20, 141, white}, {139, 141, white}, {140, 142, white},
        };
        for (const auto& p : points) {
            EXPECT_EQ(image.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
        }
        // One line between each two neighbouring buttons, from y 58 to 96.
        for (int k = 0; k < 7; ++k) {
            const int x = 271 + 135 * k;
            // With 5 buttons k runs to 3, giving blue at x 271, 406, 541 and 676 and white from
            // 811 on; with 1 button the limit is -1, so all seven places stay white.
            const QRgb expected = k <= buttons - 2 ? blue : white;
            EXPECT_EQ(image.pixel(x, 58), expected) << buttons << " " << k;
            EXPECT_EQ(image.pixel(x, 96), expected) << buttons << " " << k;
            EXPECT_EQ(image.pixel(x, 97), white);
            EXPECT_EQ(image.pixel(x + 1, 70), white);
        }
    }
}

TEST_F(SingleWindowTest, AWindowWithTheTitleCountsEvenHidden) {
    const QString title = QString::fromUtf8("PC-Vestra 보호 환경 설정");
    EXPECT_EQ(xvui::IsAlreadyRunning(title), 0);
    QWidget window;
    window.setWindowTitle(title);
    platform::desktop::Publish(&window);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(xvui::IsAlreadyRunning(title), 1);
    // One trailing space is enough to make a different title: the match is not by prefix.
    EXPECT_EQ(xvui::IsAlreadyRunning(title + " "), 0);
    // The window still exists with its title here, so the final 0 comes from withdrawing it, not
    // from its destruction.
    platform::desktop::Unpublish(&window);
    EXPECT_EQ(xvui::IsAlreadyRunning(title), 0);
}

}  // namespace
