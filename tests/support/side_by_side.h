#pragma once
// Two window pictures side by side on a grey ground, as the README shows pairs of dialogs.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <algorithm>

inline QImage SideBySide(const QImage& left, const QImage& right) {
    QImage picture(left.width() + right.width() + 30, std::max(left.height(), right.height()) + 20,
                   QImage::Format_RGB32);
    picture.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&picture);
    painter.drawImage(10, 10, left);
    painter.drawImage(left.width() + 20, 10, right);
    return picture;
}
