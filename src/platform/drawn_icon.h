#pragma once
// A program's icon drawn in code. The picture is drawn on a grid of 16 by 16 units, anew at each
// size rather than scaled from one bitmap, so that the small icon's edges fall on whole pixels;
// most icons stand on a rounded tile. Window code: include it only where Qt Gui is linked.
// UI thread only.

#include <QColor>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace platform {

// Draws the picture in units of the 16-unit grid (the painter is scaled to the size).
using IconPainter = void (*)(QPainter& painter);

// The icon at the sizes a title bar, a task bar and a file list ask for.
inline QIcon DrawnIcon(IconPainter draw) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 16.0, size / 16.0);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The tile that fills the grid: a vertical gradient from `top` to `bottom` inside a rim of one
// unit, its corners rounded. Leaves no pen and no brush behind.
inline void DrawIconTile(QPainter& painter, const QColor& top, const QColor& bottom,
                         const QColor& rim) {
    QLinearGradient face(0, 0, 0, 16);
    face.setColorAt(0, top);
    face.setColorAt(1, bottom);
    painter.setBrush(face);
    painter.setPen(QPen(rim, 1));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
}

}  // namespace platform
