#include "vxtools_icon.h"

#include <QPainterPath>

#include "drawn_icon.h"

namespace {

void DrawVXToolsIcon(QPainter& p) {
    platform::DrawIconTile(p, QColor(0x1E, 0x78, 0xC8), QColor(0x00, 0x5A, 0xA0),
                           QColor(0x00, 0x3C, 0x6E));
    // The spanner is drawn upright about the centre of its head, then turned to lie from the top
    // right corner down to the bottom left one, its jaw open outwards.
    QPainterPath head;
    head.addEllipse(QPointF(0, 0), 3.2, 3.2);
    QPainterPath handle;
    handle.addRoundedRect(QRectF(-1.1, 0, 2.2, 9), 1.1, 1.1);
    QPainterPath jaw;
    jaw.addRect(QRectF(-1, -4, 2, 3.6));
    p.translate(10.5, 5.5);
    p.rotate(45);
    p.fillPath(head.united(handle).subtracted(jaw), Qt::white);
}

}  // namespace

QIcon VXToolsIcon() {
    return platform::DrawnIcon(&DrawVXToolsIcon);
}
