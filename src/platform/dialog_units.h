#pragma once
// Dialog units to pixels through the dialog font's metrics: a horizontal unit is a quarter of
// the average width of the Latin letters, a vertical unit an eighth of the font's height.
// Window code: include it only where Qt Widgets is linked.

#include <QFontMetrics>
#include <QLabel>
#include <QRect>
#include <QWidget>
#include <algorithm>

inline QRect DialogRect(const QWidget* w, int x, int y, int cx, int cy) {
    const QFontMetrics m(w->font());
    static const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const double ux = m.horizontalAdvance(letters) / 52.0 / 4.0, uy = m.height() / 8.0;
    return QRect(int(x * ux + 0.5), int(y * uy + 0.5), int(cx * ux + 0.5), int(cy * uy + 0.5));
}

inline QSize DialogSize(const QWidget* w, int cx, int cy) {
    return DialogRect(w, 0, 0, cx, cy).size();
}

// Places a child of a dialog-like widget at a rectangle in dialog units. Texts (labels, check
// boxes) keep their whole width whatever the font: never clipped.
inline void PlaceInDialogUnits(QWidget* w, int x, int y, int cx, int cy) {
    QRect r = DialogRect(w->parentWidget(), x, y, cx, cy);
    if (qobject_cast<QLabel*>(w) || w->inherits("QCheckBox")) {
        r.setWidth(std::max(r.width(), w->sizeHint().width()));
    }
    w->setGeometry(r);
}
