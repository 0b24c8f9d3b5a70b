// The bitmap: BMP files of every bit count read and drawn as written, broken files refused with
// the held image kept, 8-bit images written and mapped to a palette.
#include <QBuffer>
#include <QPainter>
#include <climits>

#include "bmp_builder.h"
#include "dib.h"
#include "tray_fixture.h"

namespace {

// Reads bytes as a file would be read.
bool ReadBytes(CDib& dib, const QByteArray& bytes, qint64 at = 0) {
    QBuffer buffer;
    // The data must be set before the buffer is opened, because QBuffer ignores setData while it
    // is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The read starts wherever the device stands, so a non-zero position puts the bitmap behind
    // other bytes.
    buffer.seek(at);
    return dib.Read(buffer);
}

// A channel of max + 1 levels on 0..255, rounded.
int Scale(uint32_t v, int max) {
    // Adding half of max before dividing rounds to the nearest level: v = 16 of max 31 gives (4080
    // + 15) / 31 = 132, where plain division would give 131. The product is taken in 64 bits so
    // that a wide channel cannot overflow it.
    return int((uint64_t(v) * 255 + uint32_t(max) / 2) / uint32_t(max));
}

// One readable file with the result expected of it. The expected colour is worked out from the
// stored value by the test's own code, so that it does not depend on the reader under test.
struct GoodCase {
    const char* what;
    BmpShape shape;
    std::function<QRgb(uint32_t stored)> colour;  // what a stored pixel value shows
    // What GetColorCount must report: the header's own count when that is not zero, otherwise the
    // full table of 2, 16 or 256 for indexed files and 0 for direct colour.
    uint32_t colorCount;
};

std::vector<GoodCase> GoodCases() {
    // Leaving used at 0 makes the header say nothing about the table's length, so colors must then
    // be the full 1 << bits.
    auto indexed = [](int bits, int colors, int width, int height, uint32_t used = 0) {
        BmpShape s;
        s.bits = bits, s.width = width, s.height = height, s.colors = Palette(colors);
        s.colorsUsed = used;
        // The remainder keeps each index inside the table. With 5 colours, pixel (4, 2) stores (20
        // + 6) % 5 = 1.
        s.pixel = [colors](int x, int y) { return uint32_t(x * 5 + y * 3) % uint32_t(colors); };
        return s;
    };
    auto direct = [](int bits, uint32_t compression, QList<uint32_t> masks, uint32_t header = 40) {
        BmpShape s;
        s.bits = bits, s.width = 5, s.height = 4, s.compression = compression, s.masks = masks;
        s.headerSize = header;
        s.pixel = [bits](int x, int y) {
            // Multiplying by a large odd number, with the product wrapping at 32 bits, spreads the
            // values over the high and low bits, so each channel gets varied levels. Adding 1
            // keeps pixel (0, 0) from being zero.
            const uint32_t v = 0x9E3779B9u * uint32_t(x * 17 + y * 131 + 1);
            // 32 bits are handled apart because shifting a 32-bit 1 by 32 is undefined.
            return bits == 32 ? v : v & ((1u << bits) - 1);
        };
        return s;
    };
    auto table = [](const QList<QRgb>& colors) {
        // The list is captured by value: the callers pass a temporary palette that is gone before
        // the colour function is called.
        return [colors](uint32_t v) { return colors[qsizetype(v)]; };
    };
    // Builds the expected colour from channel masks. Each mask must be non-zero, or the search for
    // its lowest bit would not end, and its bits must be contiguous, since the shifted mask serves
    // as the channel's highest level. For 0x07E0 the shift is 5 and the maximum 63, so a stored
    // 0x0400 is level 32 and shows as 130.
    auto masked = [](uint32_t r, uint32_t g, uint32_t b) {
        return [r, g, b](uint32_t v) {
            auto channel = [v](uint32_t m) {
                int shift = 0;
                while (!((m >> shift) & 1)) ++shift;
                return Scale((v & m) >> shift, int(m >> shift));
            };
            return qRgb(channel(r), channel(g), channel(b));
        };
    };
    std::vector<GoodCase> out;
    // 13 pixels end in the middle of the second byte, and the row is then padded to 4 bytes.
    out.push_back({"1 bit, 13 wide", indexed(1, 2, 13, 3), table(Palette(2)), 2});
    // An odd width leaves the last byte of each row half used: 5 pixels take 20 bits.
    out.push_back({"4 bits", indexed(4, 16, 5, 3), table(Palette(16)), 16});
    out.push_back({"4 bits, 5 colours used", indexed(4, 5, 5, 3, 5), table(Palette(5)), 5});
    out.push_back({"8 bits", indexed(8, 256, 7, 3), table(Palette(256)), 256});
    out.push_back({"8 bits, top-down", indexed(8, 256, 7, -3), table(Palette(256)), 256});
    {
        BmpShape s = indexed(8, 40, 6, 2, 40);
        s.headerSize = 124;  // a version 5 header: the table follows it
        out.push_back({"8 bits, long header", s, table(Palette(40)), 40});
    }
    out.push_back({"16 bits, 5-5-5", direct(16, 0, {}), masked(0x7C00, 0x03E0, 0x001F), 0});
    // With a 40-byte header the three masks lie between header and pixels, so the pixels begin at
    // 14 + 40 + 12 = 66.
    out.push_back({"16 bits, bit fields 5-6-5", direct(16, 3, {0xF800, 0x07E0, 0x001F}),
                   masked(0xF800, 0x07E0, 0x001F), 0});
    out.push_back({"24 bits", direct(24, 0, {}), masked(0xFF0000, 0xFF00, 0xFF), 0});
    {
        // The stored values are still colours and not indices; the table merely moves the pixels
        // 12 bytes further on.
        BmpShape s = direct(24, 0, {});
        s.colors = Palette(3), s.colorsUsed = 3;  // a colour table beside true colour
        out.push_back({"24 bits with 3 colours", s, masked(0xFF0000, 0xFF00, 0xFF), 3});
    }
    out.push_back({"32 bits", direct(32, 0, {}), masked(0xFF0000, 0xFF00, 0xFF), 0});
    // The channels sit one byte higher than in plain 32-bit files, so a reader that ignores the
    // masks shows wrong colours.
    out.push_back({"32 bits, bit fields", direct(32, 3, {0xFF00, 0xFF0000, 0xFF000000}),
                   masked(0xFF00, 0xFF0000, 0xFF000000), 0});
    // Ten-bit channels have to be scaled down with rounding: level 512 of 1023 becomes 128. Here
    // the masks are part of the header, from its byte 40 on.
    out.push_back({"32 bits, bit fields in a long header",
                   direct(32, 3, {0x3FF00000, 0xFFC00, 0x3FF}, 124),
                   masked(0x3FF00000, 0xFFC00, 0x3FF), 0});
    return out;
}

TEST(DibTest, GoodFilesOfEveryBitCountReadAndDrawAsWritten) {
    EnsureApplication();
    for (const GoodCase& c : GoodCases()) {
        SCOPED_TRACE(c.what);
        CDib dib;
        ASSERT_TRUE(ReadBytes(dib, BuildBmp(c.shape)));
        EXPECT_EQ(dib.GetWidth(), c.shape.width);
        // The height keeps its sign, -3 for the top-down case, which is why the row count below
        // takes the absolute value.
        EXPECT_EQ(dib.GetHeight(), c.shape.height);
        EXPECT_EQ(dib.BitCount(), c.shape.bits);
        EXPECT_EQ(CDib::GetColorCount(dib.HeaderBlock()), c.colorCount);
        // The held header is 40 bytes long even when the file's was 124.
        EXPECT_EQ(qFromLittleEndian<uint32_t>(dib.HeaderBlock()), 40u);
        const int rows = std::abs(c.shape.height);
        // Padding counts: 7 pixels of 8 bits make rows of 8 bytes, and 3 rows make 24.
        EXPECT_EQ(dib.PixelBytes(), uint32_t(RowBytesOf(c.shape.width, c.shape.bits) * rows));

        // Drawn 1:1 at (2, 3) on a canvas.
        QImage canvas(c.shape.width + 4, rows + 5, QImage::Format_RGB32);
        // A colour of its own for the margin, so that drawing outside the picture can be noticed.
        canvas.fill(qRgb(1, 2, 3));
        {
            // The painter lives in its own block so that it has finished with the canvas before
            // pixels are read from it.
            QPainter p(&canvas);
            EXPECT_TRUE(dib.Draw(&p, 2, 3));
        }
        // The remembered rectangle carries the signed height too: a top-down image of 3 rows gives
        // a height of -3, though 3 rows are painted downwards from y = 3.
        EXPECT_EQ(dib.DrawnRect(), QRect(2, 3, c.shape.width, c.shape.height));
        // The pixels just left of the first row and just right of the last one must be untouched.
        EXPECT_EQ(canvas.pixel(1, 3), qRgb(1, 2, 3));
        EXPECT_EQ(canvas.pixel(2 + c.shape.width, 3 + rows - 1), qRgb(1, 2, 3));
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < c.shape.width; ++x) {
                const QRgb want = c.colour(c.shape.pixel(x, y)) | 0xFF000000;
                // Both y values count from the top of the picture, so rows drawn in the wrong
                // order fail here for either storage direction.
                ASSERT_EQ(canvas.pixel(2 + x, 3 + y), want) << x << "," << y;
            }
        }
    }
}

TEST(DibTest, EightBitSizesAndStrides) {
    for (const auto& [width, stride] : {std::pair{300, 300}, {301, 304}, {1, 4}, {4, 4}}) {
        BmpShape s;
        // The default pixel, x + y, can pass 255 here; BuildBmp stores its low byte, so 300 + 199
        // = 499 is written as 243. This test looks at sizes and the table, not at the picture.
        s.bits = 8, s.width = width, s.height = 200, s.colors = Palette(256);
        CDib dib;
        ASSERT_TRUE(ReadBytes(dib, BuildBmp(s)));
        EXPECT_EQ(dib.GetStride(), stride);
        EXPECT_EQ(dib.PixelBytes(), uint32_t(stride * 200));
        EXPECT_EQ(CDib::GetColorCount(dib.HeaderBlock()), 256u);
        // The whole table was read: its last entry is the palette's.
        const unsigned char* last = dib.HeaderBlock() + 40 + 255 * 4;
        // Table entries are stored blue, green, red, so the bytes are taken in reverse.
        EXPECT_EQ(qRgb(last[2], last[1], last[0]), Palette(256).back());
    }
}

TEST(DibTest, BrokenFilesAreRefusedAndTheHeldImageStays) {
    BmpShape good;
    good.bits = 8, good.width = 6, good.height = 4, good.colors = Palette(256);
    const QByteArray file = BuildBmp(good);
    const qsizetype offset = 14 + 40 + 1024;
    // The 256 table entries copied from the 8-bit shape are still written after the masks, but the
    // header's count is 0. The reader has to reach the pixels through the file's pixel offset.
    BmpShape fields = good;
    fields.bits = 16, fields.compression = 3, fields.masks = {0xF800, 0x07E0, 0x001F};
    // Three masks and 254 colours do not fit the 256 entries of the header block.
    BmpShape crowded = fields;
    crowded.colors = Palette(254), crowded.colorsUsed = 254;

    using Edit = std::function<void(QByteArray&)>;
    // Positions count from the start of the file, so a header field at n is given as 14 + n. The
    // returned edit holds its arguments by value and can outlive this call.
    auto u32At = [](qsizetype at, uint32_t v) -> Edit {
        return [at, v](QByteArray& b) { PutU32(b, at, v); };
    };
    auto u16At = [](qsizetype at, uint16_t v) -> Edit {
        return [at, v](QByteArray& b) { PutU16(b, at, v); };
    };
    auto cut = [](qsizetype size) -> Edit { return [size](QByteArray& b) { b.truncate(size); }; };
    // Each case spoils a copy of its base. Height 5, for instance, asks for 5 * 8 = 40 pixel bytes
    // where the file has 32, and the cut at 14 + 40 + 8 leaves two of the three masks. A header
    // size of 12 makes the fields 16 bits wide, so the height is taken from the upper half of the
    // 32-bit width 6, which is 0.
    const struct {
        const char* what;
        Edit edit;
        QByteArray base;
    } cases[] = {
        {"empty", cut(0), file},
        {"file header cut", cut(13), file},
        {"not BM", [](QByteArray& b) { b[1] = 'A'; }, file},
        {"info header cut", cut(14 + 39), file},
        {"header size 12: a core header of height 0", u32At(14, 12), file},
        {"bit count 0", u16At(14 + 14, 0), file},
        {"bit count 2", u16At(14 + 14, 2), file},
        {"bit count 64", u16At(14 + 14, 64), file},
        {"run-length 8 top-down",
         [](QByteArray& b) {
             // The case is run-length coding combined with a negative height, so both fields are
             // changed.
             PutU32(b, 14 + 16, 1);
             PutU32(b, 14 + 8, uint32_t(-4));
         },
         file},
        {"run-length 4 at 8 bits", u32At(14 + 16, 2), file},
        {"bit fields at 8 bits", u32At(14 + 16, 3), file},
        {"JPEG", u32At(14 + 16, 4), file},
        {"width 0", u32At(14 + 4, 0), file},
        {"negative width", u32At(14 + 4, uint32_t(-6)), file},
        {"height 0", u32At(14 + 8, 0), file},
        {"height INT_MIN", u32At(14 + 8, uint32_t(INT_MIN)), file},
        {"257 colours", u32At(14 + 32, 257), file},
        {"4 billion colours", u32At(14 + 32, 0xFFFFFFFF), file},
        {"colour table cut", cut(14 + 40 + 1000), file},
        {"pixels cut", cut(file.size() - 1), file},
        {"pixel offset past the file", u32At(10, 0xFFFFFF00), file},
        {"rows longer than the data", u32At(14 + 8, 5), file},
        {"width longer than the data", u32At(14 + 4, 0x7FFFFFFF), file},
        {"huge header size", u32At(14, 0xFFFFFFF0), file},
        {"bit fields with 254 colours", [](QByteArray&) {}, BuildBmp(crowded)},
        {"bit fields cut", cut(14 + 40 + 8), BuildBmp(fields)},
    };
    BmpShape held;
    // Width and bit count differ from those of both base shapes, so a field taken over from a
    // refused file would show.
    held.bits = 24, held.width = 3, held.height = 2;
    for (const auto& c : cases) {
        CDib dib;
        ASSERT_TRUE(ReadBytes(dib, BuildBmp(held)));
        const QImage before = dib.ToImage();
        QByteArray bad = c.base;
        c.edit(bad);
        EXPECT_FALSE(ReadBytes(dib, bad)) << c.what;
        EXPECT_EQ(dib.GetWidth(), 3) << c.what;
        EXPECT_EQ(dib.BitCount(), 24) << c.what;
        EXPECT_EQ(dib.ToImage(), before) << c.what;
    }
    // The unspoiled bases read, and so do 253 colours beside the masks.
    CDib dib;
    EXPECT_TRUE(ReadBytes(dib, file));
    EXPECT_TRUE(ReadBytes(dib, BuildBmp(fields)));
    // Three masks and 253 colours fill the 256 entries exactly, the largest table that fits beside
    // masks.
    crowded.colors = Palette(253), crowded.colorsUsed = 253;
    EXPECT_TRUE(ReadBytes(dib, BuildBmp(crowded)));
    // The declared file size plays no part: the rows must lie inside the bytes at hand.
    for (uint32_t declared : {0u, 10u, uint32_t(offset), 0xFFFFFFFFu}) {
        QByteArray b = file;
        PutU32(b, 2, declared);
        EXPECT_TRUE(ReadBytes(dib, b)) << declared;
        EXPECT_EQ(dib.PixelBytes(), 8u * 4);
    }
}

TEST(DibTest, AFileIsReadFromItsPositionAndFromDisk) {
    BmpShape s;
    s.bits = 4, s.width = 3, s.height = 3, s.colors = Palette(16);
    const QByteArray bmp = BuildBmp(s);
    CDib dib;
    // Offsets inside the bitmap count from its own start: its pixels are at 14 + 40 + 64 = 118,
    // which is byte 218 of this buffer.
    EXPECT_TRUE(ReadBytes(dib, QByteArray(100, 'x') + bmp, 100));
    EXPECT_EQ(dib.GetWidth(), 3);

    TempFolder folder;
    CDib fromDisk;
    EXPECT_TRUE(fromDisk.LoadFile(folder.Write("logo.bmp", bmp)));
    EXPECT_EQ(fromDisk.ToImage(), dib.ToImage());
    EXPECT_FALSE(fromDisk.LoadFile(folder.Path() + "missing.bmp"));
    EXPECT_FALSE(fromDisk.LoadFile(folder.Path()));
    // The missing file and the folder were both refused without losing the image loaded before.
    EXPECT_EQ(fromDisk.GetWidth(), 3);
}

TEST(DibTest, WithoutAnImageNothingIsDrawnWrittenOrMapped) {
    CDib dib;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const QList<QRgb> palette = Palette(4);
    // A null painter is accepted once an image is held, so this refusal comes from the missing
    // image.
    EXPECT_FALSE(dib.Draw(nullptr, 0, 0));
    EXPECT_FALSE(dib.Write(out));
    EXPECT_FALSE(dib.MapToPalette(&palette));
    EXPECT_EQ(dib.GetWidth(), 0);
    EXPECT_EQ(dib.GetHeight(), 0);
    EXPECT_EQ(dib.GetStride(), 0);
    EXPECT_EQ(out.size(), 0);
}

TEST(DibTest, OnlyEightBitImagesAreWrittenOrMapped) {
    const QList<QRgb> palette = Palette(4);
    for (int bits : {1, 4, 16, 24, 32}) {
        BmpShape s;
        s.bits = bits, s.width = 5, s.height = 2;
        if (bits <= 8) s.colors = Palette(1 << bits);
        CDib dib;
        // The read has to succeed first, otherwise the refusals below could come from an empty
        // object instead of the bit count.
        ASSERT_TRUE(ReadBytes(dib, BuildBmp(s))) << bits;
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_FALSE(dib.Write(out)) << bits;
        EXPECT_FALSE(dib.MapToPalette(&palette)) << bits;
        EXPECT_EQ(out.size(), 0) << bits;
    }
}

TEST(DibTest, AnEightBitImageWrittenReadsBackTheSame) {
    EnsureApplication();
    BmpShape s;
    s.bits = 8, s.width = 7, s.height = -3, s.colors = Palette(10), s.colorsUsed = 10;
    s.pixel = [](int x, int y) { return uint32_t(x + y) % 10; };
    CDib dib;
    ASSERT_TRUE(ReadBytes(dib, BuildBmp(s)));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(dib.Write(out));
    const QByteArray written = out.data();
    // Rows of 7 pixels take 8 bytes. The 1078 bytes before them are 14 + 40 + 256 * 4: a full
    // table is written although the image uses 10 colours.
    ASSERT_EQ(written.size(), 8 * 3 + 1078);
    EXPECT_EQ(written.left(2), "BM");
    EXPECT_EQ(qFromLittleEndian<uint32_t>(written.constData() + 2), uint32_t(written.size()));
    EXPECT_EQ(qFromLittleEndian<uint32_t>(written.constData() + 6), 0u);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(written.constData() + 10), 1078u);
    // The header and full table, 40 + 1024 bytes, are written exactly as they are held.
    EXPECT_EQ(written.mid(14, 1064),
              QByteArray(reinterpret_cast<const char*>(dib.HeaderBlock()), 1064));

    CDib back;
    ASSERT_TRUE(ReadBytes(back, written));
    // Writing keeps the rows top-down instead of turning them over.
    EXPECT_EQ(back.GetHeight(), -3);
    EXPECT_EQ(back.ToImage(), dib.ToImage());
    // Other readers see the same picture.
    EXPECT_EQ(QImage::fromData(written, "BMP").convertToFormat(QImage::Format_RGB32),
              dib.ToImage());
}

TEST(DibTest, RunLengthAndCoreHeaderFilesAreHeldAsUncompressedRows) {
    EnsureApplication();
    for (const int bits : {8, 4}) {
        BmpShape plain;
        // Four colours keep each value within 4 bits, so the same pixels serve both bit counts.
        plain.bits = bits, plain.width = 5, plain.height = 3, plain.colors = Palette(4);
        plain.colorsUsed = 4;
        plain.pixel = [](int x, int y) { return uint32_t(x + y) % 4; };
        // The same picture run-length encoded: each row (bottom first) one absolute run of 5
        // pixels padded to a word, then the end of line; the last row ends the bitmap.
        QByteArray data;
        for (int y = 2; y >= 0; --y) {
            QByteArray run;
            for (int x = 0; x < 5; ++x) {
                const char v = char(plain.pixel(x, y));
                // 8-bit runs take a byte per pixel; 4-bit runs pack two, the first in the high
                // half. The top row 0 1 2 3 0 becomes 00 01 02 03 00 or 01 23 00.
                if (bits == 8) {
                    run += v;
                } else if (x % 2 == 0) {
                    run += char(v << 4);
                } else {
                    run.back() = char(run.back() | v);
                }
            }
            // The padding brings 5 bytes to 6 at 8 bits and 3 bytes to 4 at 4 bits. The run's
            // count stays 5 in both, because it counts pixels and not bytes.
            if (run.size() % 2) run += '\0';
            data += QByteArray("\0\5", 2) + run + (y > 0 ? QByteArray(2, '\0') : "\0\1");
        }
        BmpShape header = plain;
        // The format numbers its run-length codings 1 for 8 bits and 2 for 4 bits.
        header.compression = bits == 8 ? 1 : 2;
        QByteArray rle = BuildBmp(header);
        // The table has 4 entries, so this is 14 + 40 + 16 = 70. Everything before it is kept, and
        // the plain rows after it are replaced by the runs.
        const qsizetype offset = qFromLittleEndian<uint32_t>(rle.constData() + 10);
        rle = rle.left(offset) + data;
        PutU32(rle, 2, uint32_t(rle.size()));

        CDib expected, dib;
        ASSERT_TRUE(ReadBytes(expected, BuildBmp(plain))) << bits;
        ASSERT_TRUE(ReadBytes(dib, rle)) << bits;
        // Equal sizes come first, since the comparison below takes its lengths from both. It
        // covers the row padding as well as the pixels.
        ASSERT_EQ(dib.PixelBytes(), expected.PixelBytes()) << bits;
        EXPECT_EQ(
            QByteArray(reinterpret_cast<const char*>(dib.Pixels()), dib.PixelBytes()),
            QByteArray(reinterpret_cast<const char*>(expected.Pixels()), expected.PixelBytes()))
            << bits;
        // The compression field must be reset along with the rows, or the held header would
        // describe encoded data.
        EXPECT_EQ(qFromLittleEndian<uint32_t>(dib.HeaderBlock() + 16), 0u) << bits;
        EXPECT_EQ(dib.ToImage(), expected.ToImage()) << bits;
        if (bits == 8) {
            // Written out uncompressed, as other readers see it.
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            ASSERT_TRUE(dib.Write(out));
            EXPECT_EQ(QImage::fromData(out.data(), "BMP").convertToFormat(QImage::Format_RGB32),
                      expected.ToImage());
        }

        // The same rows behind a 12-byte core header with its 3-byte colour entries.
        QByteArray core = BuildBmp(plain);
        QByteArray coreHeader(12, '\0');
        PutU32(coreHeader, 0, 12);
        PutU16(coreHeader, 4, 5);
        PutU16(coreHeader, 6, 3);
        PutU16(coreHeader, 8, 1);
        PutU16(coreHeader, 10, uint16_t(bits));
        QByteArray table;
        // A core header has no field for the number of colours, so the table needs all 1 << bits
        // entries; those past the fourth are black and unused.
        for (int i = 0; i < (1 << bits); ++i) {
            const QRgb c = i < 4 ? plain.colors[i] : 0;
            table.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        }
        // The offset found in the run-length file holds for this one too, as the two differ before
        // the pixels in the compression field alone.
        core = core.left(14) + coreHeader + table + core.mid(offset);
        PutU32(core, 2, uint32_t(core.size()));
        // The shorter header and 3-byte entries move the pixels: to 14 + 12 + 768 = 794 at 8 bits
        // and 14 + 12 + 48 = 74 at 4 bits.
        PutU32(core, 10, uint32_t(14 + 12 + table.size()));
        CDib fromCore;
        ASSERT_TRUE(ReadBytes(fromCore, core)) << bits;
        EXPECT_EQ(qFromLittleEndian<uint32_t>(fromCore.HeaderBlock()), 40u) << bits;
        EXPECT_EQ(fromCore.ToImage(), expected.ToImage()) << bits;
    }
}

TEST(DibTest, MappingToAPaletteTakesTheNearestColours) {
    BmpShape s;
    s.bits = 8, s.width = 3, s.height = 2;
    s.colors = {qRgb(250, 10, 10), qRgb(10, 10, 240), qRgb(200, 200, 200), qRgb(5, 5, 5)};
    s.colorsUsed = 4;
    s.pixel = [](int x, int y) { return uint32_t(x + 3 * y) % 4; };
    CDib dib;
    ASSERT_TRUE(ReadBytes(dib, BuildBmp(s)));
    EXPECT_FALSE(dib.MapToPalette(nullptr));
    const QList<QRgb> empty;
    EXPECT_FALSE(dib.MapToPalette(&empty));

    // The order differs from that of the image's own table, so the indices have to change and not
    // just the colours.
    const QList<QRgb> palette = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 255),
                                 qRgb(255, 0, 0)};
    ASSERT_TRUE(dib.MapToPalette(&palette));
    // The count covers the whole 256-entry table, though the palette given has 4 colours.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(dib.HeaderBlock() + 32), 256u);
    const unsigned char* table = dib.HeaderBlock() + 40;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(qRgb(table[i * 4 + 2], table[i * 4 + 1], table[i * 4]), palette[i]);
    }
    // red -> 3, blue -> 2, light grey -> 1, near black -> 0; rows are stored bottom-up.
    const unsigned char want[2][4] = {{0, 3, 2, 0}, {3, 2, 1, 0}};
    // The picture's rows hold 0 1 2 and 3 0 1. Stored row 0 is the lower one, so 3 0 1 becomes 0 3
    // 2. Rows are 4 bytes apart for 3 pixels, and the fourth byte is padding that is not compared.
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dib.Pixels()[row * 4 + x], want[row][x]) << row << x;
    }
}

TEST(DibTest, DrawingWithoutAPainterOnlyRemembersWhere) {
    BmpShape s;
    CDib dib;
    ASSERT_TRUE(ReadBytes(dib, BuildBmp(s)));
    EXPECT_TRUE(dib.Draw(nullptr, 5, 6));
    // The size is that of the default shape, 4 by 3.
    EXPECT_EQ(dib.DrawnRect(), QRect(5, 6, 4, 3));
}

}  // namespace
