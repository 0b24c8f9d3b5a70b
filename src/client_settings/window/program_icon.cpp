#include "window/program_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace xvui {

namespace {

// Drawn on a grid of 16 units, so that the small icon's edges fall on whole pixels.
QPixmap DrawProgramIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);

    // The tile: the gradient and rim of the program's blue button face.
    QLinearGradient blue(0, 0, 0, 16);
    blue.setColorAt(0, QColor(0x4F, 0xB0, 0xF5));
    blue.setColorAt(1, QColor(0x00, 0x85, 0xE3));
    p.setBrush(blue);
    p.setPen(QPen(QColor(0x00, 0x5C, 0xA8), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);

    // The shield of the first tab's emblem, in white.
    QPainterPath shield;
    shield.moveTo(8, 2.5);
    shield.lineTo(13, 4.5);
    shield.quadTo(13, 11.5, 8, 14);
    shield.quadTo(3, 11.5, 3, 4.5);
    shield.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(shield);

    // The tick in the green of a switch that is on.
    QPainterPath tick;
    tick.moveTo(5.4, 8);
    tick.lineTo(7.4, 10);
    tick.lineTo(10.8, 6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x3C, 0xA0, 0x32), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(DrawProgramIcon(size));
    return icon;
}

}  // namespace xvui
