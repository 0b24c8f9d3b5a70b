#pragma once
// The focus mark of an owner-drawn control: a dotted rectangle a few pixels inside its edges,
// drawn by inverting the pixels under it, so that it shows on a dark face, a light one or a
// picture alike. Every control that paints itself draws its focus with it.
// Window code: include it only where Qt Widgets is linked.

#include <QPainter>
#include <QPolygon>
#include <QRect>

// How far the mark stands inside the control's rectangle, on every side.
inline constexpr int kFocusMarkInset = 3;

// Draws the mark inside `control` (the control's own rectangle). Every other pixel of the dotted
// line is inverted; a control too small to hold it gets none.
inline void DrawFocusMark(QPainter& painter, const QRect& control) {
    const QRect r =
        control.adjusted(kFocusMarkInset, kFocusMarkInset, -kFocusMarkInset, -kFocusMarkInset);
    if (r.width() < 3 || r.height() < 3) return;
    QPolygon dots;
    const auto dot = [&dots](int x, int y) {
        if (((x + y) & 1) == 0) dots << QPoint(x, y);
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        dot(x, r.top());
        dot(x, r.bottom());
    }
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        dot(r.left(), y);
        dot(r.right(), y);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawPoints(dots);
    painter.restore();
}
