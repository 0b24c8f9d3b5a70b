#include "relay_icon.h"

#include <QPainterPath>

#include "drawn_icon.h"

namespace {

// An arrow along y from x `from` to x `to`, its head at `to`.
void DrawArrow(QPainter& p, qreal y, qreal from, qreal to, const QColor& colour) {
    const qreal way = to > from ? 1 : -1;
    const qreal headFoot = to - way * 3.5;
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(from, y), QPointF(headFoot, y));
    QPainterPath head;
    head.moveTo(to, y);
    head.lineTo(headFoot, y - 2.2);
    head.lineTo(headFoot, y + 2.2);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.fillPath(head, colour);
}

// Messages passed on both ways: out in white, back in the green of a switch that is on.
void DrawRelayIcon(QPainter& p) {
    platform::DrawIconTile(p, QColor(0x6E, 0x7F, 0x91), QColor(0x3E, 0x4B, 0x59),
                           QColor(0x27, 0x31, 0x3C));
    DrawArrow(p, 5, 2.5, 13.5, Qt::white);
    DrawArrow(p, 11, 13.5, 2.5, QColor(0x8B, 0xD9, 0x6F));
}

}  // namespace

QIcon RelayIcon() {
    return platform::DrawnIcon(&DrawRelayIcon);
}
