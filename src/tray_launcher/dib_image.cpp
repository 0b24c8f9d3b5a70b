// The held bitmap as a QImage: rows unpacked by bit count, colours through the colour table or
// the channel masks.
#include <QtEndian>
#include <bit>
#include <cstdlib>

#include "dib.h"

namespace {

constexpr uint32_t BI_BITFIELDS = 3;

// One colour channel of a 16- or 32-bit pixel, described by its mask. The shift is the number of
// zero bits below the mask; an empty mask gets 0, since countr_zero would return 32, too far to
// shift a 32-bit value.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;

    explicit Channel(uint32_t m) : mask(m), shift(m == 0 ? 0 : std::countr_zero(m)) {}
    // The channel's value scaled to 0..255 (masks need not be contiguous: the value never
    // exceeds the shifted mask).
    int Value(uint32_t pixel) const {
        // An empty mask yields 0 and avoids a division by zero. Otherwise mask 0x7C00 has shift 10
        // and maximum 31, so pixel 0x4000 gives 16 * 255 / 31 = 131. The product is 64 bits wide
        // because a full 32-bit mask would overflow.
        if (mask == 0) return 0;
        const uint64_t max = mask >> shift;
        return int(uint64_t((pixel & mask) >> shift) * 255 / max);
    }
};

}  // namespace

QImage CDib::ToImage() const {
    if (!m_pBMI) return {};
    const unsigned char* header = m_pBMI.get();
    const int width = GetWidth();
    const int height = std::abs(GetHeight());  // never INT_MIN: Read refuses it
    const int bits = m_nBitCount;
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, which become 16
    // bytes.
    const int64_t rowBytes = (int64_t(width) * bits + 31) / 32 * 4;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};

    const unsigned char* table = header + kHeaderSize;
    const bool bitFields = qFromLittleEndian<uint32_t>(header + 16) == BI_BITFIELDS;
    uint32_t masks[3];
    // Read puts the masks where the colour table starts. Without them 16-bit pixels are split
    // 5-5-5 and 32-bit ones 8-8-8.
    if (bitFields) {
        for (int i = 0; i < 3; ++i) masks[i] = qFromLittleEndian<uint32_t>(table + i * 4);
    } else if (bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else {
        masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    const bool bottomUp = GetHeight() > 0;

    for (int y = 0; y < height; ++y) {
        // QImage rows run from the top, so for a bottom-up bitmap row 0 comes from the last stored
        // row.
        const unsigned char* row = m_pBits.get() + (bottomUp ? height - 1 - y : y) * rowBytes;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (bits <= 8) {
                // The leftmost pixel sits in the highest bits of its byte. With 4 bits and x = 3,
                // bit is 12, so byte 1 is read with shift 0, its low half. The index stays below
                // 256, within the table's room.
                const int64_t bit = int64_t(x) * bits;
                const int shift = 8 - bits - int(bit % 8);
                const int index = (row[bit / 8] >> shift) & ((1 << bits) - 1);
                const unsigned char* entry = table + index * 4;
                out[x] = qRgb(entry[2], entry[1], entry[0]);
            } else if (bits == 24) {
                const unsigned char* p = row + int64_t(x) * 3;
                out[x] = qRgb(p[2], p[1], p[0]);
            } else {
                const uint32_t pixel = bits == 16
                                           ? qFromLittleEndian<uint16_t>(row + int64_t(x) * 2)
                                           : qFromLittleEndian<uint32_t>(row + int64_t(x) * 4);
                out[x] = qRgb(red.Value(pixel), green.Value(pixel), blue.Value(pixel));
            }
        }
    }
    return image;
}
