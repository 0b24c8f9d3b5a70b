/*
 * Holds a bitmap as two owned blocks, a fixed-size header with colour table and the pixel rows,
 * and serves drawing, writing and palette mapping from them. Read prepares both blocks aside and
 * moves them in only when nothing can fail any more. FileBytes joins them into a BMP file again,
 * for Write to store and for ToImage to decode, and Draw paints what ToImage returns. Writing and
 * mapping first check through IsWholeEightBitImage that the pixel block covers the rows the header
 * promises.
 */
#include "dib.h"

#include <QFile>
#include <QtEndian>
#include <climits>
#include <cstring>
#include <new>
#include <optional>

#include "bmp_reader.h"

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kMaskEntries = 3;
// Larger files are refused unread; no picture of the product comes near it.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// Field offsets in a BITMAPINFOHEADER.
constexpr int kBiSize = 0, kBiWidth = 4, kBiHeight = 8, kBiBitCount = 14, kBiClrUsed = 32;

uint32_t U32(const unsigned char* p) {
    return qFromLittleEndian<uint32_t>(p);
}
int32_t I32(const unsigned char* p) {
    return qFromLittleEndian<int32_t>(p);
}
uint16_t U16(const unsigned char* p) {
    return qFromLittleEndian<uint16_t>(p);
}

// Stores 0xRRGGBB in the file's blue, green, red order: 0x102030 becomes the bytes 30 20 10. The
// fourth byte is not touched and keeps the zero of the fresh block.
void PutColor(unsigned char* entry, uint32_t rgb) {
    entry[0] = static_cast<unsigned char>(rgb);
    entry[1] = static_cast<unsigned char>(rgb >> 8);
    entry[2] = static_cast<unsigned char>(rgb >> 16);
}

}  // namespace

CDib::CDib() = default;

CDib::~CDib() = default;

uint32_t CDib::GetColorCount(const unsigned char* header) {
    return platform::bmp::ColorCount(U16(header + kBiBitCount), U32(header + kBiClrUsed));
}

bool CDib::LoadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return Read(file);
}

bool CDib::Read(QIODevice& file) {
    // A sequential device has no usable size or position, and the length below needs both.
    if (!file.isOpen() || file.isSequential()) return false;
    const qint64 length = file.size() - file.pos();
    if (length <= 0 || length > kMaxFileBytes) return false;
    const QByteArray bytes = file.read(length);
    const std::optional<platform::bmp::BmpInfo> info = platform::bmp::Parse(bytes);
    if (!info) return false;
    const bool bitFields = info->compression == platform::bmp::kBitFields;
    // The masks of a bit-field image take the first entries of the colour table's room.
    const std::size_t tableAt = bitFields ? kMaskEntries : 0;
    // Keeps the table writes below inside the block: with three masks in front, at most 253
    // colours fit.
    if (tableAt + info->colors.size() > std::size_t(kMaxColors)) return false;

    auto block = std::make_unique<unsigned char[]>(kHeaderBlockSize);  // zero-filled
    std::memcpy(block.get(), info->infoHeader.constData(), kHeaderSize);
    // The block holds a plain 40-byte header, whatever the file's header size was.
    qToLittleEndian<uint32_t>(kHeaderSize, block.get() + kBiSize);
    unsigned char* table = block.get() + kHeaderSize;
    if (bitFields) {
        for (int i = 0; i < kMaskEntries; ++i) qToLittleEndian(info->masks[i], table + 4 * i);
    }
    for (std::size_t i = 0; i < info->colors.size(); ++i) {
        PutColor(table + 4 * (tableAt + i), info->colors[i]);
    }
    // Pixel data can be large, so an allocation that fails here is reported as a failed read and
    // does not throw.
    std::unique_ptr<unsigned char[]> pixels(
        new (std::nothrow) unsigned char[std::size_t(info->pixelBytes)]);
    if (!pixels) return false;
    // Run-length files come decoded: the rows are kept as an uncompressed file has them.
    std::memcpy(pixels.get(), info->PixelRows(bytes).data(), std::size_t(info->pixelBytes));

    // No step from here on can fail, so header, pixels, bit count and size always change together.
    m_pBMI = std::move(block);
    m_pBits = std::move(pixels);
    m_nBitCount = info->bitCount;
    m_dwSizeImage = uint32_t(info->pixelBytes);
    return true;
}

// Compares the bytes the header calls for with those held: width 5 and height -10 need a stride of
// 8 times 10 rows, 80 bytes. The height is widened before it is negated because the negative of
// INT_MIN does not fit an int.
bool CDib::IsWholeEightBitImage() const {
    if (!m_pBMI || m_nBitCount != 8) return false;
    const int64_t rows = GetHeight() < 0 ? -int64_t(GetHeight()) : GetHeight();
    return GetStride() * rows <= int64_t(m_dwSizeImage);
}

// Needs a held image, as both blocks are read unchecked. The pixels start at 14 + 1064 = 1078
// whatever the number of colours, because the whole table room is written. The size field has 32
// bits, so a larger total gives an empty array, which Write takes as failure.
QByteArray CDib::FileBytes(int64_t pixelBytes) const {
    constexpr int64_t kPixelOffset = kFileHeaderSize + kHeaderBlockSize;
    if (pixelBytes + kPixelOffset > int64_t(UINT32_MAX)) return {};
    QByteArray bytes(kFileHeaderSize, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    qToLittleEndian<uint32_t>(uint32_t(pixelBytes + kPixelOffset), bytes.data() + 2);
    qToLittleEndian<uint32_t>(uint32_t(kPixelOffset), bytes.data() + 10);
    bytes.append(reinterpret_cast<const char*>(m_pBMI.get()), kHeaderBlockSize);
    bytes.append(reinterpret_cast<const char*>(m_pBits.get()), pixelBytes);
    return bytes;
}

bool CDib::Write(QIODevice& file) const {
    // The check also guarantees that the stride times the rows, the amount written below, does not
    // run past the pixel block.
    if (!IsWholeEightBitImage()) return false;
    const int64_t rows = GetHeight() < 0 ? -int64_t(GetHeight()) : GetHeight();
    const QByteArray bytes = FileBytes(GetStride() * rows);
    return !bytes.isEmpty() && file.write(bytes) == bytes.size();
}

QImage CDib::ToImage() const {
    if (!m_pBMI) return {};
    // Drawn as its own file would be: the one bounded decoder reads it.
    const std::optional<platform::bmp::Decoded> decoded =
        platform::bmp::Decode(FileBytes(m_dwSizeImage));
    if (!decoded) return {};
    QImage image(decoded->width, decoded->height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    // Copied row by row because QImage decides its own bytes per line, while the decoded pixels
    // lie packed at the image width.
    for (int y = 0; y < decoded->height; ++y) {
        std::memcpy(image.scanLine(y),
                    decoded->pixels.data() + std::size_t(y) * std::size_t(decoded->width),
                    std::size_t(decoded->width) * 4);
    }
    return image;
}

void CDib::Serialize(QIODevice& file, bool loading) {
    if (loading) {
        Read(file);
    } else {
        Write(file);
    }
}

// With a null painter only the rectangle is recorded. When the conversion fails, the rectangle of
// the last successful call stays.
bool CDib::Draw(QPainter* dc, int x, int y) {
    if (!m_pBMI) return false;
    if (dc != nullptr) {
        const QImage image = ToImage();
        if (image.isNull()) return false;
        dc->drawImage(x, y, image);
    }
    m_rcDraw = QRect(x, y, GetWidth(), GetHeight());
    return true;
}

int64_t CDib::GetStride() const {
    if (!m_pBMI) return 0;
    // Adding 3 and clearing the low two bits rounds up: 5 gives 8, and 8 stays 8. The sum is done
    // in 64 bits so that a width near INT_MAX cannot overflow.
    return (int64_t(GetWidth()) + 3) & ~int64_t(3);
}

int CDib::GetWidth() const {
    return m_pBMI ? I32(m_pBMI.get() + kBiWidth) : 0;
}

int CDib::GetHeight() const {
    return m_pBMI ? I32(m_pBMI.get() + kBiHeight) : 0;
}

// Finds for each old table entry the nearest palette colour by squared RGB distance, then rewrites
// pixels and table. Old red 200, green 10, blue 10 against pure red and black gives 3225 and
// 40200, so it maps to red. The strict comparison lets the lowest index win a tie.
bool CDib::MapToPalette(const QList<QRgb>* palette) {
    if (palette == nullptr || palette->isEmpty() || !IsWholeEightBitImage()) return false;
    const int count = int(std::min<qsizetype>(palette->size(), kMaxColors));
    unsigned char* table = m_pBMI.get() + kHeaderSize;
    unsigned char map[kMaxColors];
    // All 256 entries are mapped, used or not, so every possible pixel byte has a valid
    // replacement. This must finish before the table is overwritten below, since it reads the old
    // colours.
    for (int i = 0; i < kMaxColors; ++i) {
        const int b = table[i * 4], g = table[i * 4 + 1], r = table[i * 4 + 2];
        int best = 0;
        int64_t bestDistance = INT64_MAX;
        for (int j = 0; j < count; ++j) {
            const QRgb c = (*palette)[j];
            const int dr = qRed(c) - r, dg = qGreen(c) - g, db = qBlue(c) - b;
            const int64_t distance = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = j;
            }
        }
        map[i] = static_cast<unsigned char>(best);
    }
    const int64_t rows = GetHeight() < 0 ? -int64_t(GetHeight()) : GetHeight();
    const int64_t pixelBytes = GetStride() * rows;
    // Row padding is mapped along with the pixels, which does no harm as it is not shown.
    for (int64_t i = 0; i < pixelBytes; ++i) m_pBits[i] = map[m_pBits[i]];
    // Entries from count onwards keep their old colours; no pixel refers to them now, because each
    // mapped index is below count.
    for (int j = 0; j < count; ++j) {
        const QRgb c = (*palette)[j];
        table[j * 4] = static_cast<unsigned char>(qBlue(c));
        table[j * 4 + 1] = static_cast<unsigned char>(qGreen(c));
        table[j * 4 + 2] = static_cast<unsigned char>(qRed(c));
    }
    // The header now declares the full 256 entries, in line with the room the block gives the
    // table.
    qToLittleEndian<uint32_t>(kMaxColors, m_pBMI.get() + kBiClrUsed);
    return true;
}
