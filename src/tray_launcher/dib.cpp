#include "dib.h"

#include <QFile>
#include <QtEndian>
#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr int kFileHeaderSize = 14;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr int kMaskBytes = 12;

// Field offsets in a BITMAPINFOHEADER.
constexpr int kBiSize = 0, kBiWidth = 4, kBiHeight = 8, kBiBitCount = 14, kBiCompression = 16,
              kBiClrUsed = 32;

uint32_t U32(const unsigned char* p) {
    return qFromLittleEndian<uint32_t>(p);
}
int32_t I32(const unsigned char* p) {
    return qFromLittleEndian<int32_t>(p);
}
uint16_t U16(const unsigned char* p) {
    return qFromLittleEndian<uint16_t>(p);
}

bool ReadExactly(QIODevice& file, void* out, int64_t size) {
    return file.read(static_cast<char*>(out), size) == size;
}

// Bytes per row as stored: rows are padded to 32 bits.
int64_t RowBytes(int64_t width, int bitCount) {
    return (width * bitCount + 31) / 32 * 4;
}

bool IsKnownBitCount(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

CDib::CDib() = default;

CDib::~CDib() = default;

uint32_t CDib::GetColorCount(const unsigned char* header) {
    if (const uint32_t used = U32(header + kBiClrUsed); used != 0) return used;
    switch (U16(header + kBiBitCount)) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
            return 256;
        default:
            return 0;
    }
}

bool CDib::LoadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return Read(file);
}

bool CDib::Read(QIODevice& file) {
    if (!file.isOpen() || file.isSequential()) return false;
    const int64_t start = file.pos();
    const int64_t fileSize = file.size();

    unsigned char fileHeader[kFileHeaderSize];
    if (!ReadExactly(file, fileHeader, kFileHeaderSize) || U16(fileHeader) != 0x4D42) return false;
    auto block = std::make_unique<unsigned char[]>(kHeaderBlockSize);  // zero-filled
    unsigned char* header = block.get();
    if (!ReadExactly(file, header, kHeaderSize)) return false;

    const uint32_t headerSize = U32(header + kBiSize);
    const int32_t width = I32(header + kBiWidth);
    const int32_t height = I32(header + kBiHeight);
    const int bitCount = U16(header + kBiBitCount);
    const uint32_t compression = U32(header + kBiCompression);
    const bool bitFields = compression == BI_BITFIELDS;
    if (headerSize < uint32_t(kHeaderSize) || width <= 0 || height == 0 || height == INT_MIN ||
        !IsKnownBitCount(bitCount) ||
        !(compression == BI_RGB || (bitFields && (bitCount == 16 || bitCount == 32)))) {
        return false;
    }
    const uint32_t colors = GetColorCount(header);
    const int maskEntries = bitFields ? kMaskBytes / 4 : 0;
    if (colors > uint32_t(kMaxColors - maskEntries)) return false;
    // The block holds a plain 40-byte header, whatever the file's header size was.
    qToLittleEndian<uint32_t>(kHeaderSize, header + kBiSize);

    // Bit-field masks follow the 40-byte header in the file (inside a longer header, at the
    // same place); the colour table follows the whole header and the masks.
    int64_t tableAt = start + kFileHeaderSize + int64_t(headerSize);
    if (bitFields) {
        if (!ReadExactly(file, header + kHeaderSize, kMaskBytes)) return false;
        if (headerSize == uint32_t(kHeaderSize)) tableAt += kMaskBytes;
    }
    if (colors > 0) {
        if (!file.seek(tableAt) ||
            !ReadExactly(file, header + kHeaderSize + maskEntries * 4, int64_t(colors) * 4)) {
            return false;
        }
    }

    const uint32_t declaredSize = U32(fileHeader + 2);
    const uint32_t pixelOffset = U32(fileHeader + 10);
    const int64_t pixelBytes = int64_t(declaredSize) - int64_t(pixelOffset);
    const int64_t rowsNeed = RowBytes(width, bitCount) * (height < 0 ? -int64_t(height) : height);
    if (pixelBytes <= 0 || pixelBytes < rowsNeed ||
        start + int64_t(pixelOffset) + pixelBytes > fileSize) {
        return false;
    }
    std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[pixelBytes]);
    if (!pixels || !file.seek(start + pixelOffset) ||
        !ReadExactly(file, pixels.get(), pixelBytes)) {
        return false;
    }

    m_pBMI = std::move(block);
    m_pBits = std::move(pixels);
    m_nBitCount = bitCount;
    m_dwSizeImage = uint32_t(pixelBytes);
    return true;
}

bool CDib::IsWholeEightBitImage() const {
    if (!m_pBMI || m_nBitCount != 8) return false;
    const int64_t rows = GetHeight() < 0 ? -int64_t(GetHeight()) : GetHeight();
    return GetStride() * rows <= int64_t(m_dwSizeImage);
}

bool CDib::Write(QIODevice& file) const {
    if (!IsWholeEightBitImage()) return false;
    const int64_t rows = GetHeight() < 0 ? -int64_t(GetHeight()) : GetHeight();
    const int64_t pixelBytes = GetStride() * rows;
    constexpr int64_t kPixelOffset = kFileHeaderSize + kHeaderBlockSize;
    if (pixelBytes + kPixelOffset > int64_t(UINT32_MAX)) return false;
    unsigned char fileHeader[kFileHeaderSize] = {'B', 'M'};
    qToLittleEndian<uint32_t>(uint32_t(pixelBytes + kPixelOffset), fileHeader + 2);
    qToLittleEndian<uint32_t>(uint32_t(kPixelOffset), fileHeader + 10);
    return file.write(reinterpret_cast<const char*>(fileHeader), kFileHeaderSize) ==
               kFileHeaderSize &&
           file.write(reinterpret_cast<const char*>(m_pBMI.get()), kHeaderBlockSize) ==
               kHeaderBlockSize &&
           file.write(reinterpret_cast<const char*>(m_pBits.get()), pixelBytes) == pixelBytes;
}

void CDib::Serialize(QIODevice& file, bool loading) {
    if (loading) {
        Read(file);
    } else {
        Write(file);
    }
}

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
    return (int64_t(GetWidth()) + 3) & ~int64_t(3);
}

int CDib::GetWidth() const {
    return m_pBMI ? I32(m_pBMI.get() + kBiWidth) : 0;
}

int CDib::GetHeight() const {
    return m_pBMI ? I32(m_pBMI.get() + kBiHeight) : 0;
}

bool CDib::MapToPalette(const QList<QRgb>* palette) {
    if (palette == nullptr || palette->isEmpty() || !IsWholeEightBitImage()) return false;
    const int count = int(std::min<qsizetype>(palette->size(), kMaxColors));
    unsigned char* table = m_pBMI.get() + kHeaderSize;
    unsigned char map[kMaxColors];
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
    for (int64_t i = 0; i < pixelBytes; ++i) m_pBits[i] = map[m_pBits[i]];
    for (int j = 0; j < count; ++j) {
        const QRgb c = (*palette)[j];
        table[j * 4] = static_cast<unsigned char>(qBlue(c));
        table[j * 4 + 1] = static_cast<unsigned char>(qGreen(c));
        table[j * 4 + 2] = static_cast<unsigned char>(qRed(c));
    }
    qToLittleEndian<uint32_t>(kMaxColors, m_pBMI.get() + kBiClrUsed);
    return true;
}
