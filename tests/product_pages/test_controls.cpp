#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "XVCtrl.h"
#include "app_fixture.h"
#include "bmp_builder.h"
#include "temp_folder.h"

namespace {

class Controls : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
};

QImage Render(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A switch as the settings window sets one up.
void SetUpSwitch(CGradButtonEx& b) {
    b.resize(130, 35);
    b.setText("ON");
    b.SetBkColor(0xFFFFFF);
    b.SetTextDrawColor(0);
    b.SetShadowMode(0);
    b.FontSetting("Sans", 14, 0);
    b.SetImage(138, 138, 138, 138, 139, 139, 139, 139, 1);
    b.SetIsSwitchButton(1);
    b.SetSwitchButtonSecondText("OFF");
}

}  // namespace

TEST_F(Controls, SwitchShowsItsSecondCaptionWhenChecked) {
    CGradButtonEx sw;
    SetUpSwitch(sw);
    sw.show();
    const QImage on = Render(sw);

    // A plain button checked with the caption "OFF" is what a checked switch must look like.
    CGradButtonEx reference;
    SetUpSwitch(reference);
    reference.SetIsSwitchButton(0);
    reference.setText("OFF");
    reference.SetCheck(1);
    reference.show();
    const QImage off = Render(reference);
    ASSERT_NE(on, off);
    // The faces differ: the switch-on picture (green) against the checked one (grey).
    EXPECT_GT(qGreen(on.pixel(5, 30)), qRed(on.pixel(5, 30)) + 40);
    EXPECT_EQ(qGreen(off.pixel(5, 30)), qRed(off.pixel(5, 30)));

    sw.SetCheck(1);
    EXPECT_EQ(Render(sw), off);

    // A click flips the switch before the owner's handler runs.
    sw.SetCheck(0);
    int seenInHandler = -1;
    QObject::connect(&sw, &QAbstractButton::clicked, [&] { seenInHandler = sw.GetCheck(); });
    QTest::mouseClick(&sw, Qt::LeftButton);
    EXPECT_EQ(seenInHandler, 1);
    QTest::mouseMove(&sw, QPoint(-10, -10));
    EXPECT_EQ(Render(sw), off);

    // Without switch mode a click leaves the look alone.
    reference.SetCheck(0);
    QTest::mouseClick(&reference, Qt::LeftButton);
    EXPECT_EQ(reference.GetCheck(), 0);
}

TEST_F(Controls, ButtonsPaintTheirColoursAndPictures) {
    // Colours come as 0x00BBGGRR: 0xE38500 is the header blue.
    CImageButton plain;
    plain.resize(35, 25);
    plain.SetBkColor(0xE38500);
    plain.show();
    EXPECT_EQ(Render(plain).pixel(1, 1), qRgb(0x00, 0x85, 0xE3));

    CImageButton close;
    close.resize(35, 25);
    close.SetBkColor(0xE38500);
    close.SetImage(144, 150, 0, 0, 0, 0, 0);
    close.show();
    const QImage img = Render(close);
    EXPECT_EQ(img, ProductBitmap(144).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(img.pixel(17, 12), qRgb(255, 255, 255));  // the cross's centre

    CColorButton ok;
    ok.resize(60, 20);
    ok.setText("OK");
    ok.SetBkColor(0x303030);
    ok.SetTextColor(0xFFFFFF);
    ok.show();
    QImage up = Render(ok);
    EXPECT_EQ(up.pixel(0, 0), qRgb(255, 255, 255));  // outer frame white at top and left
    EXPECT_EQ(up.pixel(59, 19), qRgb(0, 0, 0));      // and black at bottom and right
    EXPECT_EQ(up.pixel(1, 1), qRgb(192, 192, 192));  // inner frame light grey
    EXPECT_EQ(up.pixel(4, 10), qRgb(48, 48, 48));    // face
    ok.setDown(true);
    QImage down = Render(ok);
    EXPECT_EQ(down.pixel(0, 0), qRgb(0, 0, 0));  // pressed: black all round
    EXPECT_EQ(down.pixel(58, 18), qRgb(255, 255, 255));
}

TEST_F(Controls, ColorStaticTakesTheFontItIsGiven) {
    CColorStatic s;
    s.SetFont(12, 0, 700, "Sans");
    EXPECT_EQ(s.font().pixelSize(), 12);
    EXPECT_EQ(s.font().weight(), QFont::Bold);
}

TEST_F(Controls, DibLoadsAndDrawsABitmapFile) {
    TempFolder dir;
    // 2 x 2, 24 bits: top row red, green; bottom row blue, white.
    BmpSpec spec{2, 2, 24, 0, 0, {}, {}, QByteArray()};
    for (int v : {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0})
        spec.rows += char(v);
    const QString path = dir.Write("logo.bmp", MakeBmp(spec));

    CDib dib;
    EXPECT_EQ(dib.GetWidth(), 0);
    QImage canvas(10, 10, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        EXPECT_EQ(dib.Draw(&p, 0, 0), 0);  // nothing loaded
    }
    ASSERT_NE(dib.LoadFile(path), 0);
    EXPECT_EQ(dib.GetWidth(), 2);
    EXPECT_EQ(dib.GetHeight(), 2);
    {
        QPainter p(&canvas);
        EXPECT_NE(dib.Draw(&p, 1, 1), 0);
        EXPECT_NE(dib.DrawInSize(&p, 4, 4, 6, 6), 0);
    }
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(2, 1), qRgb(0, 255, 0));
    EXPECT_EQ(canvas.pixel(1, 2), qRgb(0, 0, 255));
    EXPECT_EQ(canvas.pixel(3, 3), qRgb(0, 0, 0));
    // Scaled three times: each source pixel covers a 3 x 3 block.
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(8, 5), qRgb(0, 255, 0));
    EXPECT_EQ(canvas.pixel(8, 8), qRgb(255, 255, 255));

    // A broken file or a missing one leaves the image held.
    QByteArray cut = MakeBmp(spec);
    cut.chop(3);
    EXPECT_EQ(dib.LoadFile(dir.Write("cut.bmp", cut)), 0);
    EXPECT_EQ(dib.LoadFile(dir.Path() + "missing.bmp"), 0);
    EXPECT_EQ(dib.GetWidth(), 2);
}
