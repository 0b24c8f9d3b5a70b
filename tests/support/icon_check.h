#pragma once
// Checks of a program's icon, for the window tests of every program. Links Qt Gui.

#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <QSet>

// The icon has a picture of its own at each size a task bar asks for: neither blank nor a
// single colour.
inline void ExpectDrawnAtBigAndSmallSize(const QIcon& icon) {
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32}) {
        ASSERT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(size, size));
        QSet<QRgb> opaque;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (qAlpha(image.pixel(x, y)) == 255) opaque.insert(image.pixel(x, y));
            }
        }
        EXPECT_GE(opaque.size(), 3) << size;
        // Mostly covered, as a small icon must be to be seen.
        int covered = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) covered += qAlpha(image.pixel(x, y)) > 0;
        }
        EXPECT_GT(covered, size * size / 2) << size;
    }
}

// The same picture at each size a task bar asks for: the two icons are one program's.
inline bool SameIconPicture(const QIcon& a, const QIcon& b) {
    for (int size : {16, 32}) {
        if (a.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32) !=
            b.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32)) {
            return false;
        }
    }
    return true;
}

// The opaque pixels of `icon` at `size` stand unchanged at `at` in `shot` (a window's picture),
// and are many: the window shows that very icon there, not another one.
inline void ExpectIconShownAt(const QImage& shot, const QIcon& icon, int size, QPoint at) {
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage window = shot.convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(window.rect().contains(QRect(at, QSize(size, size))));
    int opaque = 0, differing = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (qAlpha(image.pixel(x, y)) != 255) continue;
            ++opaque;
            differing += window.pixel(at.x() + x, at.y() + y) != image.pixel(x, y);
        }
    }
    EXPECT_GT(opaque, size * size / 2);
    EXPECT_EQ(differing, 0);
}
