// The about box and its colour button, rendered offscreen and read back pixel by pixel. The
// about box finds its logo in the program's own folder, so it is rendered by a copy of this
// program in a folder of the test's making.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <cstdio>
#include <cstdlib>

#include "XVSN.h"
#include "about_dlg.h"
#include "color_button.h"
#include "dialog_units.h"
#include "self_copy.h"
#include "tray_fixture.h"
#include "tray_resources.h"

namespace {

constexpr char kRenderEnv[] = "VX_RENDER_TRAY_ABOUT_BOX";
const QRgb kFace = qRgb(48, 48, 48);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGrey = qRgb(192, 192, 192);

// The smallest rectangle of region holding every pixel unlike `background`.
QRect InkBox(const QImage& image, const QRect& region, QRgb background) {
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

int CountNear(const QImage& image, const QRect& region, QRgb colour, int tolerance = 40) {
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                     std::abs(qBlue(p) - qBlue(colour)) <=
                 tolerance;
        }
    }
    return n;
}

// In a copy run by RunCopyOfSelf: renders the about box into about.png beside the program and
// prints what it loaded, then exits.
[[noreturn]] void RenderAndExit() {
    EnsureApplication();
    CAboutDlg dialog;
    dialog.show();
    const QImage picture = dialog.grab().toImage();
    const QString folder = QFileInfo("/proc/self/exe").canonicalPath();
    const bool saved = picture.save(folder + "/about.png");
    const QRect ok = dialog.OkButton()->geometry();
    std::printf("saved %d\nlogo %d\nversion %s\nbutton %d %d %d %d\n", saved ? 1 : 0,
                dialog.LogoLoaded() ? 1 : 0, dialog.ReleaseVersion().toUtf8().constData(), ok.x(),
                ok.y(), ok.width(), ok.height());
    std::fflush(stdout);
    std::_Exit(0);
}

[[maybe_unused]] const bool kRendering =
    std::getenv(kRenderEnv) != nullptr && (RenderAndExit(), true);

class ColorButtonTest : public TrayTest {
protected:
    QImage Render(bool down, bool enabled) {
        CColorButton button;
        button.setText("확인");
        button.SetBkColor(QColor(48, 48, 48));
        button.SetTextColor(QColor(255, 255, 255));
        button.resize(80, 24);
        button.setDown(down);
        button.setEnabled(enabled);
        return button.grab().toImage();
    }
    const QRect kInside{3, 3, 80 - 6, 24 - 6};
};

TEST_F(ColorButtonTest, TheFaceAndFramesOfEachState) {
    const QImage normal = Render(false, true), pressed = Render(true, true),
                 disabled = Render(false, false);
    ASSERT_EQ(normal.size(), QSize(80, 24));
    const int r = 79, b = 23;
    const struct {
        const char* what;
        const QImage& image;
        QPoint at;
        QRgb colour;
    } cases[] = {
        // Raised: white then light grey at top and left, black twice at bottom and right.
        {"normal outer top", normal, {40, 0}, kWhite},
        {"normal outer left", normal, {0, 12}, kWhite},
        {"normal outer top-left", normal, {0, 0}, kWhite},
        {"normal outer right", normal, {r, 12}, kBlack},
        {"normal outer bottom", normal, {40, b}, kBlack},
        {"normal outer top-right", normal, {r, 0}, kBlack},
        {"normal outer bottom-left", normal, {0, b}, kBlack},
        {"normal inner top", normal, {40, 1}, kGrey},
        {"normal inner left", normal, {1, 12}, kGrey},
        {"normal inner right", normal, {r - 1, 12}, kBlack},
        {"normal inner bottom", normal, {40, b - 1}, kBlack},
        {"normal face", normal, {3, 3}, kFace},
        // Pressed: black all round, then light grey at top and left, white at bottom and right.
        {"pressed outer top-left", pressed, {0, 0}, kBlack},
        {"pressed outer top", pressed, {40, 0}, kBlack},
        {"pressed outer right", pressed, {r, 12}, kBlack},
        {"pressed outer bottom", pressed, {40, b}, kBlack},
        {"pressed inner top", pressed, {40, 1}, kGrey},
        {"pressed inner left", pressed, {1, 12}, kGrey},
        {"pressed inner right", pressed, {r - 1, 12}, kWhite},
        {"pressed inner bottom", pressed, {40, b - 1}, kWhite},
        {"pressed face", pressed, {3, 3}, kFace},
        // Disabled: one black frame, the face right inside it.
        {"disabled outer top-left", disabled, {0, 0}, kBlack},
        {"disabled outer bottom-right", disabled, {r, b}, kBlack},
        {"disabled inside the frame", disabled, {1, 1}, kFace},
        {"disabled inside bottom-right", disabled, {r - 1, b - 1}, kFace},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.image.pixel(c.at) & 0xFFFFFF, c.colour & 0xFFFFFF) << c.what;
    }
}

TEST_F(ColorButtonTest, TheCaptionIsCentredAndMovesOnePixelWhenPressed) {
    const QImage normal = Render(false, true), pressed = Render(true, true),
                 disabled = Render(false, false);
    const QRect text = InkBox(normal, kInside, kFace);
    ASSERT_FALSE(text.isEmpty());
    // Centred in the rectangle inside the two frames, (2, 2)-(77, 21).
    EXPECT_LE(std::abs((text.left() - 2) - (77 - text.right())), 1);
    EXPECT_LE(std::abs((text.top() - 2) - (21 - text.bottom())), 2);
    EXPECT_GT(CountNear(normal, text, kWhite), 5);
    EXPECT_EQ(InkBox(pressed, kInside, kFace), text.translated(1, 1));
    EXPECT_EQ(pressed.copy(text.translated(1, 1)), normal.copy(text));

    // Disabled: light grey text, nothing white.
    const QRect dim = InkBox(disabled, kInside, kFace);
    ASSERT_FALSE(dim.isEmpty());
    EXPECT_GT(CountNear(disabled, dim, kGrey, 20), 5);
    EXPECT_EQ(CountNear(disabled, dim, kWhite, 20), 0);
}

// With the focus the button keeps every pixel of its look but those of the focus mark: every
// other pixel of a ring three pixels inside its edges, in the inverse of what lies under it.
TEST_F(ColorButtonTest, TheFocusAddsOnlyItsMark) {
    CColorButton button;
    button.setText("확인");
    button.SetBkColor(QColor(48, 48, 48));
    button.SetTextColor(QColor(255, 255, 255));
    button.resize(80, 24);
    const auto draw = [&](unsigned state) {
        QImage image(80, 24, QImage::Format_RGB32);
        QPainter painter(&image);
        button.DrawItem({&painter, image.rect(), state});
        painter.end();
        return image;
    };
    const QRect ring(3, 3, 80 - 6, 24 - 6);
    for (const unsigned state : {0u, unsigned(ODS_SELECTED)}) {
        const QImage plain = draw(state), focused = draw(state | ODS_FOCUS);
        int marked = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 80; ++x) {
                const QRgb was = plain.pixel(x, y) & 0xFFFFFF, is = focused.pixel(x, y) & 0xFFFFFF;
                const bool onRing =
                    ring.contains(x, y) && !ring.adjusted(1, 1, -1, -1).contains(x, y);
                if (!onRing || (x + y) % 2 != 0) {
                    EXPECT_EQ(is, was) << x << "," << y;
                } else {
                    EXPECT_EQ(is, was ^ 0xFFFFFF) << x << "," << y;
                    ++marked;
                }
            }
        }
        EXPECT_GT(marked, 80);
    }
}

TEST_F(ColorButtonTest, ColoursChangeOnlyTheNextPaint) {
    CColorButton button;
    EXPECT_EQ(button.TextColor(), QColor(0, 0, 0));
    EXPECT_EQ(button.BkColor(), QColor(255, 255, 255));
    button.resize(40, 20);
    EXPECT_EQ(button.grab().toImage().pixel(5, 5) & 0xFFFFFF, kWhite & 0xFFFFFF);
    button.SetBkColor(QColor(10, 200, 30));
    EXPECT_EQ(button.grab().toImage().pixel(5, 5) & 0xFFFFFF, qRgb(10, 200, 30) & 0xFFFFFF);
}

// A logo of our own, drawn for the tests at the about box's size and kept as an 8-bit BMP: a
// dark field with a light band at the top.
QByteArray MakeLogo(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(20, 40, 90));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width(), size.height() / 3), qRgb(120, 170, 230));
    const int mark = size.height() / 4;
    p.drawPixmap(size.width() / 2 - mark / 2, size.height() / 24,
                 LoadIconResource(IDI_TRAY).pixmap(mark, mark));
    p.setPen(qRgb(250, 250, 250));
    QFont font;
    font.setFamilies({"Noto Sans CJK KR", "DejaVu Sans"});
    font.setPixelSize(size.height() / 8);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, size.height() / 3, size.width(), size.height() / 3), Qt::AlignCenter,
               "PC-Vestra Server");
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).save(&buffer, "BMP");
    return bytes;
}

class AboutBoxTest : public TrayTest {
protected:
    // Renders the about box in a copy of this program whose Image folder holds `logo` (none
    // when null); the picture and what the copy reported.
    struct Rendered {
        QImage picture;
        QMap<QString, QString> report;
        QRect button;
    };
    Rendered RenderInCopy(const QByteArray* logo, const QString& logoName = "Image/VXlogo.bmp") {
        const QString run = QStringLiteral("run%1/").arg(++m_runs);
        QDir().mkpath(folder.Path() + run);
        if (logo) folder.Write(run + logoName, *logo);
        const QByteArray out = RunCopyOfSelf(folder.Path() + run, kRenderEnv);
        Rendered r;
        for (const QByteArray& line : out.split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0) r.report[line.left(space)] = QString::fromUtf8(line.mid(space + 1));
        }
        r.picture = QImage(folder.Path() + run + "about.png").convertToFormat(QImage::Format_RGB32);
        const QStringList b = r.report.value("button").split(' ');
        if (b.size() == 4) r.button = QRect(b[0].toInt(), b[1].toInt(), b[2].toInt(), b[3].toInt());
        return r;
    }

    int m_runs = 0;

    // The size the about box takes here.
    static QSize DialogPixels() {
        CAboutDlg probe;
        return probe.size();
    }

    // The release version line: white ink in its band, 10 pixels from the left edge, its cell
    // starting 65 pixels above the bottom.
    static void ExpectReleaseLine(const QImage& picture, QRgb background) {
        const int h = picture.height();
        const QRect band(0, h - 65, 260, 12);
        const QRect ink = InkBox(picture, band, background);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.left(), 10);
        EXPECT_LE(ink.left(), 12);
        EXPECT_GT(CountNear(picture, ink, kWhite, 30), 20);
        // Nothing of the line above or below its 12-pixel cell.
        EXPECT_EQ(CountNear(picture, QRect(0, h - 70, 260, 5), kWhite, 30), 0);
        EXPECT_EQ(CountNear(picture, QRect(0, h - 53, 200, 5), kWhite, 30), 0);
        // As wide as its text.
        EXPECT_GT(ink.width(), 120);
    }
};

TEST_F(AboutBoxTest, ShowsTheLogoTheReleaseVersionAndTheButton) {
    const QSize size = DialogPixels();
    const QByteArray logo = MakeLogo(size);
    const Rendered r = RenderInCopy(&logo);
    ASSERT_EQ(r.report.value("saved"), "1");
    EXPECT_EQ(r.report.value("logo"), "1");
    char16_t version[kReleaseServerUnits] = {};
    GetReleaseVersion_Server(version);
    ASSERT_NE(version[0], u'\0');
    EXPECT_EQ(r.report.value("version"), QString::fromUtf16(version));
    ASSERT_EQ(r.picture.size(), size);

    // The logo 1:1 from the top-left corner.
    const QImage expected = QImage::fromData(logo, "BMP").convertToFormat(QImage::Format_RGB32);
    for (const QPoint at : {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(5, size.height() - 1),
                            QPoint(size.width() / 2, size.height() / 2)}) {
        EXPECT_EQ(r.picture.pixel(at), expected.pixel(at)) << at.x() << "," << at.y();
    }
    ExpectReleaseLine(r.picture, expected.pixel(5, size.height() - 60));

    // The button at (230, 139), 50 x 14 dialog units, dark grey with white text.
    CAboutDlg probe;
    EXPECT_EQ(r.button, DialogRect(&probe, 230, 139, 50, 14));
    const QRect b = r.button;
    EXPECT_EQ(r.picture.pixel(b.topLeft()) & 0xFFFFFF, kWhite & 0xFFFFFF);
    EXPECT_EQ(r.picture.pixel(b.bottomRight()) & 0xFFFFFF, kBlack & 0xFFFFFF);
    EXPECT_EQ(r.picture.pixel(b.topLeft() + QPoint(1, 1)) & 0xFFFFFF, kGrey & 0xFFFFFF);
    EXPECT_EQ(r.picture.pixel(b.topLeft() + QPoint(3, 3)) & 0xFFFFFF, kFace & 0xFFFFFF);
    EXPECT_GT(CountNear(r.picture, b.adjusted(3, 3, -3, -3), kWhite, 60), 5);

    if (const QByteArray path = qgetenv("VX_SCREENSHOT"); !path.isEmpty()) {
        ASSERT_TRUE(r.picture.save(QString::fromUtf8(path)));
    }
}

TEST_F(AboutBoxTest, TheLogoIsFoundWhateverTheCaseOfItsNames) {
    // As Windows finds it: folder and file named in other cases.
    const QByteArray logo = MakeLogo(DialogPixels());
    const Rendered r = RenderInCopy(&logo, "image/vxLOGO.BMP");
    ASSERT_EQ(r.report.value("saved"), "1");
    EXPECT_EQ(r.report.value("logo"), "1");
    const QImage expected = QImage::fromData(logo, "BMP").convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(r.picture.pixel(0, 0), expected.pixel(0, 0));
}

TEST_F(AboutBoxTest, WithoutAReadableLogoTheBackgroundShows) {
    const QByteArray broken = "BM this is no bitmap";
    for (const QByteArray* logo : {static_cast<const QByteArray*>(nullptr), &broken}) {
        const Rendered r = RenderInCopy(logo);
        ASSERT_EQ(r.report.value("saved"), "1");
        EXPECT_EQ(r.report.value("logo"), "0");
        const QRgb background = QPalette().color(QPalette::Window).rgb();
        EXPECT_EQ(r.picture.pixel(5, 5), background);
        EXPECT_EQ(r.picture.pixel(r.picture.width() / 2, 20), background);
        ExpectReleaseLine(r.picture, background);
    }
}

TEST_F(AboutBoxTest, OkAndEscEndIt) {
    for (const bool useButton : {true, false}) {
        CAboutDlg dialog;
        EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
        dialog.show();
        if (useButton) {
            dialog.OkButton()->click();
        } else {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &esc);
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), useButton ? QDialog::Accepted : QDialog::Rejected);
    }
}

}  // namespace
