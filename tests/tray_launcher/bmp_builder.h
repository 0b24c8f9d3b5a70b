#pragma once
// BMP files for the bitmap tests, built byte by byte: any bit count, colour table, masks,
// header size and direction, so that tests can also spoil any field.

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QtEndian>
#include <cstdint>
#include <functional>

struct BmpShape {
    int width = 4;
    int height = 3;  // negative: top-down
    int bits = 24;
    uint32_t compression = 0;
    uint32_t headerSize = 40;
    QList<QRgb> colors;       // the colour table as written
    uint32_t colorsUsed = 0;  // the header's field
    QList<uint32_t> masks;    // written after a 40-byte header, or inside a longer one
    // The stored value of pixel (x, y), y counted from the top of the picture.
    std::function<uint32_t(int x, int y)> pixel = [](int x, int y) { return uint32_t(x + y); };
};

inline void PutU16(QByteArray& b, qsizetype at, uint16_t v) {
    qToLittleEndian(v, b.data() + at);
}
inline void PutU32(QByteArray& b, qsizetype at, uint32_t v) {
    qToLittleEndian(v, b.data() + at);
}

inline qsizetype RowBytesOf(int width, int bits) {
    return (qsizetype(width) * bits + 31) / 32 * 4;
}

inline QByteArray BuildBmp(const BmpShape& s) {
    QByteArray info(int(s.headerSize), '\0');
    PutU32(info, 0, s.headerSize);
    PutU32(info, 4, uint32_t(s.width));
    PutU32(info, 8, uint32_t(s.height));
    PutU16(info, 12, 1);
    PutU16(info, 14, uint16_t(s.bits));
    PutU32(info, 16, s.compression);
    PutU32(info, 32, s.colorsUsed);
    QByteArray extra;
    for (int i = 0; i < s.masks.size(); ++i) {
        if (s.headerSize >= 40 + 4 * uint32_t(i + 1)) PutU32(info, 40 + 4 * i, s.masks[i]);
    }
    if (s.headerSize == 40) {
        for (uint32_t m : s.masks) {
            extra.append(4, '\0');
            PutU32(extra, extra.size() - 4, m);
        }
    }
    for (QRgb c : s.colors) {
        extra.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    }
    const int rows = s.height < 0 ? -s.height : s.height;
    const qsizetype rowBytes = RowBytesOf(s.width, s.bits);
    QByteArray pixels(rowBytes * rows, '\0');
    for (int y = 0; y < rows; ++y) {
        const int stored = s.height > 0 ? rows - 1 - y : y;
        char* row = pixels.data() + stored * rowBytes;
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = s.pixel(x, y);
            if (s.bits < 8) {
                const int bit = x * s.bits;
                row[bit / 8] = char(row[bit / 8] | (v << (8 - s.bits - bit % 8)));
            } else {
                for (int i = 0; i < s.bits / 8; ++i) row[x * (s.bits / 8) + i] = char(v >> (8 * i));
            }
        }
    }
    const uint32_t offset = uint32_t(14 + info.size() + extra.size());
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    PutU32(file, 2, uint32_t(offset + pixels.size()));
    PutU32(file, 10, offset);
    return file + info + extra + pixels;
}

// n grey levels, entry i = (i * 255 / (n - 1)) in each channel with a tint per channel, so that
// every entry differs.
inline QList<QRgb> Palette(int n) {
    QList<QRgb> out;
    for (int i = 0; i < n; ++i) {
        const int v = n > 1 ? i * 255 / (n - 1) : 0;
        out.append(qRgb(v, 255 - v, (v * 7) % 256));
    }
    return out;
}
