#pragma once
// Dialog units to pixels through the dialog font's metrics: a horizontal unit is a quarter of
// the average width of the Latin letters, a vertical unit an eighth of the font's height.

#include <QFontMetrics>
#include <QRect>
#include <QWidget>

inline QRect DialogRect(const QWidget* w, int x, int y, int cx, int cy) {
    const QFontMetrics m(w->font());
    static const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const double ux = m.horizontalAdvance(letters) / 52.0 / 4.0, uy = m.height() / 8.0;
    return QRect(int(x * ux + 0.5), int(y * uy + 0.5), int(cx * ux + 0.5), int(cy * uy + 0.5));
}

inline QSize DialogSize(const QWidget* w, int cx, int cy) {
    return DialogRect(w, 0, 0, cx, cy).size();
}
