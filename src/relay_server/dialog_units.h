#pragma once
// Dialog units to pixels through the dialog font's metrics: a horizontal unit is a quarter of
// the font's average character width, a vertical unit an eighth of its height.

#include <QFontMetrics>
#include <QRect>
#include <QWidget>

inline QRect DialogRect(const QWidget* w, int x, int y, int cx, int cy) {
    const QFontMetrics m(w->font());
    const double ux = m.averageCharWidth() / 4.0, uy = m.height() / 8.0;
    return QRect(int(x * ux + 0.5), int(y * uy + 0.5), int(cx * ux + 0.5), int(cy * uy + 0.5));
}

inline QSize DialogSize(const QWidget* w, int cx, int cy) {
    return DialogRect(w, 0, 0, cx, cy).size();
}
