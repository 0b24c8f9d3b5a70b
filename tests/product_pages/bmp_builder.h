#pragma once
// BMP files made in the test: a 40-byte info header, an optional colour table and rows padded
// to 4 bytes, bottom-up unless the height is negative.

#include <QByteArray>
#include <QtEndian>
#include <cstdint>
#include <vector>

struct BmpSpec {
    std::int32_t width = 2;
    std::int32_t height = 2;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> colors;  // written as the colour table
    std::vector<std::uint32_t> masks;   // written behind the header when given
    QByteArray rows;                    // pixel bytes, already padded
};

inline void PutU16(QByteArray& b, int at, std::uint16_t v) {
    qToLittleEndian(v, b.data() + at);
}
inline void PutU32(QByteArray& b, int at, std::uint32_t v) {
    qToLittleEndian(v, b.data() + at);
}

inline QByteArray MakeBmp(const BmpSpec& s) {
    QByteArray b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    PutU32(b, 14, 40);
    PutU32(b, 18, std::uint32_t(s.width));
    PutU32(b, 22, std::uint32_t(s.height));
    PutU16(b, 26, 1);
    PutU16(b, 28, s.bitCount);
    PutU32(b, 30, s.compression);
    PutU32(b, 34, std::uint32_t(s.rows.size()));
    PutU32(b, 46, s.colorsUsed);
    for (std::uint32_t m : s.masks) {
        QByteArray v(4, '\0');
        PutU32(v, 0, m);
        b += v;
    }
    for (std::uint32_t c : s.colors) {
        QByteArray v(4, '\0');
        PutU32(v, 0, c);
        b += v;
    }
    PutU32(b, 10, std::uint32_t(b.size()));
    b += s.rows;
    PutU32(b, 2, std::uint32_t(b.size()));
    return b;
}

// The same with a 12-byte core header (16-bit width and height, 3-byte colour entries).
inline QByteArray MakeCoreBmp(std::uint16_t width, std::uint16_t height, std::uint16_t bitCount,
                              const std::vector<std::uint32_t>& colors, const QByteArray& rows) {
    QByteArray b(26, '\0');
    b[0] = 'B';
    b[1] = 'M';
    PutU32(b, 14, 12);
    PutU16(b, 18, width);
    PutU16(b, 20, height);
    PutU16(b, 22, 1);
    PutU16(b, 24, bitCount);
    for (std::uint32_t c : colors) {
        QByteArray v(4, '\0');
        PutU32(v, 0, c);
        b += v.left(3);
    }
    PutU32(b, 10, std::uint32_t(b.size()));
    b += rows;
    PutU32(b, 2, std::uint32_t(b.size()));
    return b;
}
