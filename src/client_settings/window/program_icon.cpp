#include "window/program_icon.h"

#include <QPainterPath>

#include "drawn_icon.h"

namespace xvui {

namespace {

void DrawProgramIcon(QPainter& p) {
    // The tile: the gradient and rim of the program's blue button face.
    platform::DrawIconTile(p, QColor(0x4F, 0xB0, 0xF5), QColor(0x00, 0x85, 0xE3),
                           QColor(0x00, 0x5C, 0xA8));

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
}

}  // namespace

QIcon ProgramIcon() {
    return platform::DrawnIcon(&DrawProgramIcon);
}

}  // namespace xvui
