/*
 * Checks the BMP reader against files built in memory, so each test controls the exact header
 * fields, colour table and row bytes. A BmpSpec goes through MakeBmp, or loose values through
 * MakeCoreBmp, and the resulting bytes go to Parse for the description or to Decode for the
 * pixels. The pictures from GoodFiles serve two tests: first behind the usual header, then behind
 * a core header, where both decodings must agree. The other tests cover layout arithmetic, indexes
 * outside the table, refused files and run-length data. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <climits>

#include "bmp_builder.h"
#include "bmp_reader.h"

namespace bmp = platform::bmp;

namespace {

// Colours are 0xRRGGBB with the top byte clear; comparisons with decoded pixels must add
// 0xFF000000 or mask the top byte off.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Takes ints so that values such as 0xFF can be written in braces without a narrowing error;
// char(x) then keeps the low byte.
QByteArray Bytes(std::initializer_list<int> v) {
    QByteArray b;
    for (int x : v) b += char(x);
    return b;
}

// The same 3 x 2 picture in every bit count: top row red, green, blue; bottom row white,
// black, red.
struct Good {
    // Printed with each failed check, since the tests loop over many files and the line number
    // alone would not tell which one failed.
    const char* name;
    BmpSpec spec;
};

// Every row is padded to a multiple of 4 bytes. In the 1-bit file the bottom row is 0xE0, bits
// 111, so three reds, and the top row is 0x40, bits 010, so white, red, white; three zero bytes
// fill up each row.
std::vector<Good> GoodFiles() {
    const std::vector<std::uint32_t> palette = {0, kRed, kGreen, kBlue, kWhite};
    std::vector<Good> g;
    // Rows are stored bottom row first.
    g.push_back(
        {"1 bit", {3, 2, 1, 0, 0, {kWhite, kRed}, {}, Bytes({0xE0, 0, 0, 0, 0x40, 0, 0, 0})}});
    // 1 bit cannot show three colours: the top row is white, red, white as index 0, 1, 0.
    g.push_back(
        {"4 bit", {3, 2, 4, 0, 5, palette, {}, Bytes({0x40, 0x10, 0, 0, 0x12, 0x30, 0, 0})}});
    // Three index bytes and one padding byte per row: 4, 0, 1 is white, black, red at the bottom,
    // and 1, 2, 3 is red, green, blue on top.
    g.push_back({"8 bit", {3, 2, 8, 0, 5, palette, {}, Bytes({4, 0, 1, 0, 1, 2, 3, 0})}});
    // Pixels are little-endian words: 0xFF, 0x7F is 0x7FFF, white, and 0x00, 0x7C is 0x7C00, red.
    // Three pixels take 6 bytes, so 2 bytes of padding follow.
    g.push_back({"16 bit 5-5-5",
                 {3,
                  2,
                  16,
                  0,
                  0,
                  {},
                  {},
                  Bytes({0xFF, 0x7F, 0x00, 0x00, 0x00, 0x7C, 0, 0, 0x00, 0x7C, 0xE0, 0x03, 0x1F,
                         0x00, 0, 0})}});
    // Compression 3 makes the masks decide the layout. Green has six bits here, so white is 0xFFFF
    // and red 0xF800; reading these words as 5-5-5 would give other colours.
    g.push_back({"16 bit fields 5-6-5",
                 {3,
                  2,
                  16,
                  3,
                  0,
                  {},
                  {0xF800, 0x07E0, 0x001F},
                  Bytes({0xFF, 0xFF, 0x00, 0x00, 0x00, 0xF8, 0, 0, 0x00, 0xF8, 0xE0, 0x07, 0x1F,
                         0x00, 0, 0})}});
    // Bytes run blue, green, red, so 0, 0, 0xFF is red. A row is 9 bytes of pixels plus 3 of
    // padding.
    g.push_back({"24 bit", {3, 2, 24, 0, 0, {}, {}, Bytes({0xFF, 0xFF, 0xFF, 0, 0, 0, 0,    0,
                                                           0xFF, 0,    0,    0, 0, 0, 0xFF, 0,
                                                           0xFF, 0,    0xFF, 0, 0, 0, 0,    0})}});
    // The fourth byte of each pixel is 0, yet the decoded pixel must be opaque, so that byte must
    // not be taken as alpha. Rows need no padding at this depth.
    g.push_back({"32 bit", {3, 2, 32, 0, 0, {}, {}, Bytes({0xFF, 0xFF, 0xFF, 0, 0, 0,    0, 0, 0,
                                                           0,    0xFF, 0,    0, 0, 0xFF, 0, 0, 0xFF,
                                                           0,    0,    0xFF, 0, 0, 0})}});
    // The masks move each colour up by one byte compared with the plain 32-bit layout: red is
    // 0xFF000000, stored as 0, 0, 0, 0xFF. A decoder that ignored the masks would fail here.
    g.push_back(
        {"32 bit fields",
         {3, 2, 32, 3, 0, {}, {0xFF000000, 0xFF0000, 0xFF00}, Bytes({0,    0xFF, 0xFF, 0xFF, 0,
                                                                     0,    0,    0,    0,    0,
                                                                     0,    0xFF, 0,    0,    0,
                                                                     0xFF, 0,    0,    0xFF, 0,
                                                                     0,    0xFF, 0,    0})}});
    return g;
}

}  // namespace

TEST(BmpReader, DecodesEveryBitCount) {
    for (const Good& g : GoodFiles()) {
        QString error;
        const auto d = bmp::Decode(MakeBmp(g.spec), &error);
        ASSERT_TRUE(d) << g.name << ": " << error.toStdString();
        ASSERT_EQ(d->width, 3) << g.name;
        ASSERT_EQ(d->height, 2) << g.name;
        const bool oneBit = g.spec.bitCount == 1;
        // Listed top row first, the reverse of the stored order, so this also proves that the rows
        // are flipped.
        const std::vector<std::uint32_t> expected =
            oneBit ? std::vector<std::uint32_t>{kWhite, kRed, kWhite, kRed, kRed, kRed}
                   : std::vector<std::uint32_t>{kRed, kGreen, kBlue, kWhite, 0, kRed};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Decoded pixels carry 0xFF in the top byte whatever the source depth.
            EXPECT_EQ(d->pixels[i], 0xFF000000u | expected[i]) << g.name << " pixel " << i;
        }
    }
}

TEST(BmpReader, DescribesHeaderTableAndRows) {
    // A width of 301 is chosen because it is not a multiple of 4: at one byte per pixel the row
    // grows to 304. The negative height means top row first, and 0 colours used stands for the
    // full 256 entries.
    BmpSpec s{301, -200,
              8,   0,
              0,   std::vector<std::uint32_t>(256, 0x123456),
              {},  QByteArray(304 * 200, '\1')};
    const auto info = bmp::Parse(MakeBmp(s));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->stride, 304);
    EXPECT_EQ(info->pixelBytes, 304 * 200);
    EXPECT_EQ(info->Rows(), 200);
    EXPECT_TRUE(info->TopDown());
    EXPECT_EQ(info->colors.size(), 256u);
    // 14 bytes of file header and 40 of info header make 54; the table adds 256 entries of 4 bytes
    // each.
    EXPECT_EQ(info->pixelOffset, 54 + 1024);
    EXPECT_EQ(info->infoHeader.size(), 40);

    // Colours used overrides the default count; 24 bits read no table.
    EXPECT_EQ(bmp::ColorCount(4, 0), 16u);
    EXPECT_EQ(bmp::ColorCount(4, 5), 5u);
    EXPECT_EQ(bmp::ColorCount(24, 0), 0u);
}

TEST(BmpReader, IndexPastTheTableReadsBlack) {
    // Index 200 lies far outside the two-entry table. It must give opaque black rather than a
    // refusal, while index 1 beside it still reads green.
    BmpSpec s{2, 1, 8, 0, 2, {kRed, kGreen}, {}, Bytes({1, 200, 0, 0})};
    const auto d = bmp::Decode(MakeBmp(s));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->pixels[0], 0xFF000000u | kGreen);
    EXPECT_EQ(d->pixels[1], 0xFF000000u);
}

TEST(BmpReader, RefusesBrokenFiles) {
    // Two rows of 2 x 3 bytes, each padded to 8, give 16 pixel bytes and a file of 54 + 16 = 70.
    // The cases below cut or patch this file, so their offsets and lengths depend on that layout.
    const QByteArray good = MakeBmp({2, 2, 24, 0, 0, {}, {}, QByteArray(16, '\0')});
    const auto with = [&](auto change) {
        // Works on a copy, so one case's damage does not reach the next and a refusal can be put
        // down to the change named.
        QByteArray b = good;
        change(b);
        return b;
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"headers cut", good.left(53)},
        {"not BM", with([](QByteArray& b) { b[0] = 'X'; })},
        {"unknown header size", with([](QByteArray& b) { PutU32(b, 14, 64); })},
        {"header size past the end", with([](QByteArray& b) { PutU32(b, 14, 124); })},
        {"width 0", with([](QByteArray& b) { PutU32(b, 18, 0); })},
        {"negative width", with([](QByteArray& b) { PutU32(b, 18, std::uint32_t(-2)); })},
        {"height 0", with([](QByteArray& b) { PutU32(b, 22, 0); })},
        {"height INT_MIN", with([](QByteArray& b) { PutU32(b, 22, std::uint32_t(INT_MIN)); })},
        {"bit count 2", with([](QByteArray& b) { PutU16(b, 28, 2); })},
        {"bit count 0", with([](QByteArray& b) { PutU16(b, 28, 0); })},
        {"RLE8 on 24 bits", with([](QByteArray& b) { PutU32(b, 30, 1); })},
        {"RLE4 on 8 bits", MakeBmp({2, 1, 8, 2, 2, {0, 0}, {}, Bytes({2, 1, 0, 1})})},
        {"RLE8 top-down", MakeBmp({2, -1, 8, 1, 2, {0, 0}, {}, Bytes({2, 1, 0, 1})})},
        {"RLE8 too large to decode",
         MakeBmp({0x7FFF0000, 1000, 8, 1, 2, {0, 0}, {}, Bytes({0, 1})})},
        {"unknown compression", with([](QByteArray& b) { PutU32(b, 30, 4); })},
        {"core header on 16 bits", MakeCoreBmp(2, 1, 16, {}, QByteArray(4, '\0'))},
        {"core header cut", MakeCoreBmp(2, 1, 24, {}, QByteArray(8, '\0')).left(25)},
        {"core table past the end", MakeCoreBmp(2, 1, 8, {0, 0, 0}, QByteArray(4, '\0'))},
        {"core rows cut", MakeCoreBmp(2, 2, 24, {}, QByteArray(15, '\0'))},
        {"bit fields on 24 bits", with([](QByteArray& b) { PutU32(b, 30, 3); })},
        {"257 colours",
         MakeBmp({2, 1, 8, 0, 257, std::vector<std::uint32_t>(257, 0), {}, QByteArray(4, '\0')})},
        {"table past the end", MakeBmp({2, 1, 8, 0, 0, std::vector<std::uint32_t>(3, 0), {}, {}})},
        {"pixel offset past the end", with([](QByteArray& b) { PutU32(b, 10, 0x7FFFFFFF); })},
        {"pixel offset inside the headers", with([](QByteArray& b) { PutU32(b, 10, 20); })},
        {"rows cut", good.left(good.size() - 1)},
        {"rows far too many", with([](QByteArray& b) { PutU32(b, 22, 0x7FFFFFFF); })},
        {"width far too wide", with([](QByteArray& b) { PutU32(b, 18, 0x7FFFFFFF); })},
        {"stride x rows past 64 bits", with([](QByteArray& b) {
             // The stride becomes 0x7FFFFFFF x 4, just under 2^33, and times just under 2^31 rows
             // the product nears 2^64. Signed 64-bit arithmetic would wrap to a negative size,
             // which could slip past a plain comparison with the file length.
             PutU32(b, 18, 0x7FFFFFFF);
             PutU32(b, 22, 0x7FFFFFFF);
             PutU16(b, 28, 32);
         })},
        {"masks cut", MakeBmp({2, 1, 16, 3, 0, {}, {}, {}}).left(60)},
    };
    // The unpatched file has to parse, or the refusals below would prove nothing about the
    // individual changes.
    ASSERT_TRUE(bmp::Parse(good));
    for (const auto& c : cases) {
        // Declared inside the loop so that a message left by an earlier case cannot satisfy the
        // check for a non-empty error.
        QString error;
        EXPECT_FALSE(bmp::Parse(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(bmp::Decode(c.bytes)) << c.name;
    }
}

TEST(BmpReader, ReadsCoreHeaders) {
    // The pictures of the 1, 4, 8 and 24-bit files above behind a core header, whose table
    // always has 2, 16 or 256 entries.
    for (const Good& g : GoodFiles()) {
        // Lets 1, 4, 8 and 24 bits through; a core header with 16 bits is among the refused files
        // above.
        if (g.spec.bitCount > 8 && g.spec.bitCount != 24) continue;
        std::vector<std::uint32_t> colors = g.spec.colors;
        // Fills the table with black up to the size the bit count dictates: the five colours of
        // the 4-bit file become 1 << 4 = 16. A shorter table would shift where the pixel rows are
        // expected.
        if (g.spec.bitCount <= 8) colors.resize(std::size_t(1) << g.spec.bitCount, 0);
        const QByteArray file = MakeCoreBmp(3, 2, g.spec.bitCount, colors, g.spec.rows);
        const auto core = bmp::Decode(file);
        const auto info = bmp::Parse(file);
        const auto usual = bmp::Decode(MakeBmp(g.spec));
        ASSERT_TRUE(core && info && usual) << g.name;
        EXPECT_EQ(core->pixels, usual->pixels) << g.name;
        // Described by a 40-byte header, as the bitmap classes hold it.
        EXPECT_EQ(info->infoHeader.size(), 40) << g.name;
        // Offset 0 holds the header's own size and offset 14 the bit count, both at their places
        // in the 40-byte layout rather than in the shorter core header.
        EXPECT_EQ(qFromLittleEndian<std::uint32_t>(info->infoHeader.constData()), 40u) << g.name;
        EXPECT_EQ(qFromLittleEndian<std::uint16_t>(info->infoHeader.constData() + 14),
                  g.spec.bitCount)
            << g.name;
        EXPECT_EQ(info->colors.size(), colors.size()) << g.name;
    }
}

TEST(BmpReader, DecodesRunLengthDataAndEndsThePictureAtAnyOverrun) {
    // Palette entry i is the colour i, so a decoded pixel shows its index; rows are given top
    // row first, as Decode returns them.
    std::vector<std::uint32_t> palette(256);
    // With index and colour equal, the expected lists below can be written as plain indexes.
    for (std::uint32_t i = 0; i < 256; ++i) palette[i] = i;
    // The data is byte pairs: a count and a value, or 0 followed by 0 for end of line, 1 for end
    // of bitmap, 2 for a move right and up, or 3 and more for that many literal pixels padded to
    // an even byte count. An overrunning run is dropped whole, not clipped: in a row of 4, the
    // pairs 2, 1 and 3, 2 leave 1, 1, 0, 0, and what follows is ignored.
    const struct {
        const char* name;
        std::uint32_t compression;  // 1 RLE8, 2 RLE4
        int width, height;
        QByteArray data;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {"RLE8 runs, end of line, end of bitmap",
         1,
         4,
         3,
         Bytes({3, 1, 1, 2, 0, 0, 2, 5, 0, 1}),
         {0, 0, 0, 0, 5, 5, 0, 0, 1, 1, 1, 2}},
        {"RLE8 absolute of odd length, padded",
         1,
         4,
         2,
         Bytes({0, 3, 7, 8, 9, 0xEE, 1, 4, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1}),
         {1, 2, 3, 4, 7, 8, 9, 4}},
        {"RLE8 delta right and up",
         1,
         4,
         3,
         Bytes({1, 1, 0, 2, 2, 1, 1, 9, 0, 1}),
         {0, 0, 0, 0, 0, 0, 0, 9, 1, 0, 0, 0}},
        {"RLE8 without end of bitmap", 1, 4, 2, Bytes({2, 1, 3}), {0, 0, 0, 0, 1, 1, 0, 0}},
        {"RLE8 after the end of bitmap nothing",
         1,
         4,
         2,
         Bytes({4, 3, 0, 1, 4, 4}),
         {0, 0, 0, 0, 3, 3, 3, 3}},
        {"RLE8 run past the row",
         1,
         4,
         2,
         Bytes({2, 1, 3, 2, 0, 0, 4, 5}),
         {0, 0, 0, 0, 1, 1, 0, 0}},
        {"RLE8 absolute past the row",
         1,
         4,
         2,
         Bytes({1, 1, 0, 4, 6, 6, 6, 6, 0, 0, 4, 5}),
         {0, 0, 0, 0, 1, 0, 0, 0}},
        {"RLE8 absolute cut by the end",
         1,
         4,
         2,
         Bytes({1, 1, 0, 3, 6, 6}),
         {0, 0, 0, 0, 1, 0, 0, 0}},
        {"RLE8 run past the image",
         1,
         4,
         2,
         Bytes({4, 1, 0, 0, 4, 2, 0, 0, 4, 3}),
         {2, 2, 2, 2, 1, 1, 1, 1}},
        {"RLE8 delta past the image",
         1,
         4,
         2,
         Bytes({1, 1, 0, 2, 0, 2, 1, 2}),
         {0, 0, 0, 0, 1, 0, 0, 0}},
        {"RLE8 delta past the row",
         1,
         4,
         2,
         Bytes({1, 1, 0, 2, 4, 0, 0, 0, 1, 2}),
         {0, 0, 0, 0, 1, 0, 0, 0}},
        {"RLE8 delta cut by the end", 1, 4, 2, Bytes({1, 1, 0, 2, 1}), {0, 0, 0, 0, 1, 0, 0, 0}},
        {"RLE8 no data", 1, 2, 1, QByteArray(), {0, 0}},
        {"RLE4 runs alternate nibbles",
         2,
         5,
         2,
         Bytes({5, 0x12, 0, 0, 3, 0x30, 0, 1}),
         {3, 0, 3, 0, 0, 1, 2, 1, 2, 1}},
        {"RLE4 absolute of odd lengths, padded",
         2,
         5,
         2,
         Bytes({0, 5, 0x12, 0x34, 0x50, 0xEE, 0, 0, 0, 3, 0x78, 0x9F, 2, 0xAB, 0, 1}),
         {7, 8, 9, 0xA, 0xB, 1, 2, 3, 4, 5}},
        {"RLE4 run past the row", 2, 5, 1, Bytes({4, 0x11, 2, 0x22}), {1, 1, 1, 1, 0}},
        {"RLE4 delta then run",
         2,
         5,
         2,
         Bytes({0, 2, 3, 1, 2, 0x45, 0, 1}),
         {0, 0, 0, 4, 5, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const std::uint16_t bits = c.compression == 1 ? 8 : 4;
        // Colours used is passed as 0 below, so the table must hold the full default count, 16
        // entries for 4 bits or 256 for 8.
        const std::vector<std::uint32_t> colors(palette.begin(),
                                                palette.begin() + (bits == 8 ? 256 : 16));
        const QByteArray file =
            MakeBmp({c.width, c.height, bits, c.compression, 0, colors, {}, c.data});
        QString error;
        const auto info = bmp::Parse(file, &error);
        // Overrunning or truncated run-length data still parses and keeps the pixels drawn so far,
        // unlike uncompressed rows that are cut short, which are refused.
        ASSERT_TRUE(info) << c.name << ": " << error.toStdString();
        // Held as the uncompressed rows of the same picture.
        EXPECT_EQ(info->compression, std::uint32_t(bmp::kRgb)) << c.name;
        // Counts the expanded rows, not the encoded bytes: five 4-bit pixels take 20 bits, padded
        // to 4 bytes a row, however short the data is.
        EXPECT_EQ(info->pixelBytes, info->stride * c.height) << c.name;
        EXPECT_EQ(info->PixelRows(file).size(), info->pixelBytes) << c.name;
        // Offset 16 is the compression field; it must read 0 to match the expanded rows, since a
        // header still naming RLE would make them be decoded twice.
        EXPECT_EQ(qFromLittleEndian<std::uint32_t>(info->infoHeader.constData() + 16), 0u)
            << c.name;
        const auto d = bmp::Decode(file);
        ASSERT_TRUE(d) << c.name;
        std::vector<std::uint32_t> got;
        // Drops the opaque top byte, leaving the palette index to compare.
        for (std::uint32_t p : d->pixels) got.push_back(p & 0xFFFFFF);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}
