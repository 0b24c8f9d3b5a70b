/*
 * Paints the product's pictures in code and hands them out by number. ProductBitmap maps a number
 * to one of three painters: Tab for category tabs, Gradient for button faces, HeaderGlyph for
 * header buttons. Tab itself starts from a Gradient face and draws an emblem over it. Nothing is
 * cached, so a known number is painted anew at each call, and any other number gives a null image.
 */
#include "product_bitmaps.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr QRgb kBlue = qRgb(0x00, 0x85, 0xE3);

QImage Gradient(int w, int h, QColor top, QColor bottom, QColor border) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    p.setPen(border);
    // The outline of drawRect reaches one pixel beyond the size given, so 129 by 34 puts the
    // border on the outermost pixels of a 130 by 35 face.
    p.drawRect(0, 0, w - 1, h - 1);
    return img;
}

// A header glyph (close, maximise, minimise) in white on the header blue.
QImage HeaderGlyph(int kind, bool hot) {
    QImage img(35, 25, QImage::Format_RGB32);
    img.fill(hot ? qRgb(0x40, 0xA8, 0xF0) : kBlue);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    switch (kind) {
        case 0:  // close
            // Both strokes cross at (17.5, 12.5), the middle of the 35 by 25 picture.
            p.drawLine(12, 7, 23, 18);
            p.drawLine(23, 7, 12, 18);
            break;
        case 1:  // maximise
            p.drawRect(11, 6, 13, 12);
            break;
        default:  // minimise
            p.drawLine(11, 17, 24, 17);
            break;
    }
    return img;
}

// A category tab: role 0 normal, 1 under the mouse, 2 selected; the emblem tells the sets apart.
QImage Tab(int set, int role) {
    // Indexed by set, which must be 0 to 4; a further set needs a colour here as well as an emblem
    // below, or the lookup would run past the array.
    static const QRgb accents[5] = {qRgb(0x2E, 0x7D, 0x32), qRgb(0xC6, 0x28, 0x28),
                                    qRgb(0x6A, 0x1B, 0x9A), qRgb(0xEF, 0x6C, 0x00),
                                    qRgb(0x00, 0x83, 0x8F)};
    // Normal and under the mouse differ in this top colour alone; they share the grey bottom.
    const QColor top = role == 2 ? QColor(kBlue) : role == 1 ? QColor(0xE8, 0xF2, 0xFC) : Qt::white;
    const QColor bottom = role == 2 ? QColor(0x00, 0x5C, 0xA8) : QColor(0xDC, 0xDC, 0xDC);
    QImage img = Gradient(115, 109, top, bottom, QColor(0xA0, 0xA0, 0xA0));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(accents[set]));
    // The emblems keep to this box, centred across the 115 pixel width (37 + 20 = 57) and in the
    // upper half of the tab.
    const QRectF r(37, 12, 40, 40);
    switch (set) {
        case 0: {  // shield
            QPainterPath path;
            path.moveTo(57, 12);
            path.lineTo(77, 20);
            path.quadTo(77, 44, 57, 52);
            path.quadTo(37, 44, 37, 20);
            path.closeSubpath();
            p.drawPath(path);
            break;
        }
        case 1:  // lock
            p.drawRect(QRectF(41, 30, 32, 22));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(accents[set]), 4));
            // Angles are in sixteenths of a degree, anticlockwise from three o'clock, so this is
            // the upper half of the ellipse. Its ends lie at y = 28, and the pen's square caps
            // carry them 2 pixels on to the body at 30.
            p.drawArc(QRectF(46, 14, 22, 28), 0, 180 * 16);
            break;
        case 2:  // disk
            p.drawEllipse(r);
            break;
        case 3:  // clock
            p.drawEllipse(r);
            p.setPen(QPen(Qt::white, 3));
            // The hands start at the centre of the disk, (57, 32).
            p.drawLine(57, 32, 57, 18);
            p.drawLine(57, 32, 67, 32);
            break;
        default:  // gear-like square
            p.drawRoundedRect(r, 8, 8);
            break;
    }
    return img;
}

}  // namespace

QImage ProductBitmap(int id) {
    switch (id) {
        // Image sets of the tabs: (normal, under the mouse, selected).
        case 130:
            return Tab(0, 0);
        case 147:
            return Tab(0, 1);
        case 135:
            return Tab(0, 2);
        case 133:
            return Tab(1, 0);
        case 148:
            return Tab(1, 1);
        case 134:
            return Tab(1, 2);
        case 131:
            return Tab(2, 0);
        case 149:
            return Tab(2, 1);
        case 132:
            return Tab(2, 2);
        case 156:
            return Tab(3, 0);
        case 157:
            return Tab(3, 1);
        case 155:
            return Tab(3, 2);
        case 160:
            return Tab(4, 0);
        case 161:
            return Tab(4, 1);
        case 159:
            return Tab(4, 2);
        // Button faces: selected/running blue, plain white, switch on green, switch off grey,
        // stopped red.
        case 136:
            return Gradient(130, 35, QColor(0x4F, 0xB0, 0xF5), QColor(kBlue),
                            QColor(0x00, 0x5C, 0xA8));
        case 137:
            return Gradient(130, 35, Qt::white, QColor(0xE4, 0xE4, 0xE4), QColor(0xB0, 0xB0, 0xB0));
        case 138:
            return Gradient(130, 35, QColor(0x8B, 0xD9, 0x6F), QColor(0x3C, 0xA0, 0x32),
                            QColor(0x2A, 0x70, 0x22));
        case 139:
            return Gradient(130, 35, QColor(0xD0, 0xD0, 0xD0), QColor(0x90, 0x90, 0x90),
                            QColor(0x60, 0x60, 0x60));
        case 158:
            return Gradient(130, 35, QColor(0xF2, 0x8B, 0x82), QColor(0xC6, 0x28, 0x28),
                            QColor(0x8E, 0x1C, 0x1C));
        // Header glyphs, normal and under the mouse.
        case 144:
            return HeaderGlyph(0, false);
        case 150:
            return HeaderGlyph(0, true);
        case 145:
            return HeaderGlyph(1, false);
        case 151:
            return HeaderGlyph(1, true);
        case 146:
            return HeaderGlyph(2, false);
        case 152:
            return HeaderGlyph(2, true);
        // Number 0, which the buttons use for an empty slot, ends here too; CGradButtonEx then
        // draws its gradient and CImageButton only its background.
        default:
            return {};
    }
}
