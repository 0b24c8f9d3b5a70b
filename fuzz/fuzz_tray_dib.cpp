// BMP files through the tray launcher's bitmap: a failed read keeps the image held before; a
// read image has sane sizes and pixel rows, draws at its size, and when it has 8 bits per pixel
// writes out a file that reads back as the same picture and maps onto a palette.
#include <QBuffer>
#include <QtEndian>
#include <algorithm>
#include <cstdint>

#include "bmp_reader.h"
#include "dib.h"
#include "fuzz_check.h"

namespace {

// A 1 x 1 picture at 24 bits, held before each input.
QByteArray HeldBefore() {
    QByteArray b(14 + 40 + 4, '\0');
    b[0] = 'B', b[1] = 'M';
    qToLittleEndian<uint32_t>(uint32_t(b.size()), b.data() + 2);
    qToLittleEndian<uint32_t>(54, b.data() + 10);
    qToLittleEndian<uint32_t>(40, b.data() + 14);
    qToLittleEndian<int32_t>(1, b.data() + 18);
    qToLittleEndian<int32_t>(1, b.data() + 22);
    qToLittleEndian<uint16_t>(1, b.data() + 26);
    qToLittleEndian<uint16_t>(24, b.data() + 28);
    b[54] = '\x11', b[55] = '\x22', b[56] = '\x33';
    return b;
}

bool ReadBytes(CDib& dib, const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return dib.Read(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CDib dib;
    FUZZ_CHECK(ReadBytes(dib, HeldBefore()));
    if (!ReadBytes(dib, bytes)) {
        FUZZ_CHECK(dib.GetWidth() == 1 && dib.GetHeight() == 1 && dib.BitCount() == 24);
        FUZZ_CHECK(dib.ToImage().pixel(0, 0) == 0xFF332211u);
        return 0;
    }
    const int64_t width = dib.GetWidth(), height = dib.GetHeight();
    const int64_t rows = height < 0 ? -height : height;
    FUZZ_CHECK(width > 0 && height != 0);
    FUZZ_CHECK(CDib::GetColorCount(dib.HeaderBlock()) <= 256);
    FUZZ_CHECK(int64_t(dib.PixelBytes()) == (width * dib.BitCount() + 31) / 32 * 4 * rows);
    // Uncompressed rows come from the file; decoded run-length rows have their own bound.
    FUZZ_CHECK(int64_t(dib.PixelBytes()) <=
               std::max<int64_t>(int64_t(size), platform::bmp::kMaxRunLengthRowBytes));
    FUZZ_CHECK(dib.Draw(nullptr, 3, 4) && dib.DrawnRect() == QRect(3, 4, int(width), int(height)));
    const QImage image = dib.ToImage();
    FUZZ_CHECK(image.width() == width && image.height() == rows);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const bool written = dib.Write(out);
    FUZZ_CHECK(written == (dib.BitCount() == 8));
    if (!written) {
        const QList<QRgb> palette = {0xFF000000u, 0xFFFFFFFFu};
        FUZZ_CHECK(!dib.MapToPalette(&palette));
        return 0;
    }
    FUZZ_CHECK(out.size() == dib.GetStride() * rows + 1078);
    CDib back;
    FUZZ_CHECK(ReadBytes(back, out.data()));
    FUZZ_CHECK(back.ToImage() == image);

    const QList<QRgb> palette = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    FUZZ_CHECK(dib.MapToPalette(&palette));
    const QImage mapped = dib.ToImage();
    for (int y = 0; y < mapped.height(); ++y) {
        for (int x = 0; x < mapped.width(); ++x) FUZZ_CHECK(palette.contains(mapped.pixel(x, y)));
    }
    return 0;
}
