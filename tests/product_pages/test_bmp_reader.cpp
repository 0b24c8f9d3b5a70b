#include <gtest/gtest.h>

#include <climits>

#include "bmp_builder.h"
#include "bmp_reader.h"

namespace bmp = platform::bmp;

namespace {

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

QByteArray Bytes(std::initializer_list<int> v) {
    QByteArray b;
    for (int x : v) b += char(x);
    return b;
}

// The same 3 x 2 picture in every bit count: top row red, green, blue; bottom row white,
// black, red.
struct Good {
    const char* name;
    BmpSpec spec;
};

std::vector<Good> GoodFiles() {
    const std::vector<std::uint32_t> palette = {0, kRed, kGreen, kBlue, kWhite};
    std::vector<Good> g;
    // Rows are stored bottom row first.
    g.push_back(
        {"1 bit", {3, 2, 1, 0, 0, {kWhite, kRed}, {}, Bytes({0xE0, 0, 0, 0, 0x40, 0, 0, 0})}});
    // 1 bit cannot show three colours: the top row is white, red, white as index 0, 1, 0.
    g.push_back(
        {"4 bit", {3, 2, 4, 0, 5, palette, {}, Bytes({0x40, 0x10, 0, 0, 0x12, 0x30, 0, 0})}});
    g.push_back({"8 bit", {3, 2, 8, 0, 5, palette, {}, Bytes({4, 0, 1, 0, 1, 2, 3, 0})}});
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
    g.push_back({"24 bit", {3, 2, 24, 0, 0, {}, {}, Bytes({0xFF, 0xFF, 0xFF, 0, 0, 0, 0,    0,
                                                           0xFF, 0,    0,    0, 0, 0, 0xFF, 0,
                                                           0xFF, 0,    0xFF, 0, 0, 0, 0,    0})}});
    g.push_back({"32 bit", {3, 2, 32, 0, 0, {}, {}, Bytes({0xFF, 0xFF, 0xFF, 0, 0, 0,    0, 0, 0,
                                                           0,    0xFF, 0,    0, 0, 0xFF, 0, 0, 0xFF,
                                                           0,    0,    0xFF, 0, 0, 0})}});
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
        const std::vector<std::uint32_t> expected =
            oneBit ? std::vector<std::uint32_t>{kWhite, kRed, kWhite, kRed, kRed, kRed}
                   : std::vector<std::uint32_t>{kRed, kGreen, kBlue, kWhite, 0, kRed};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(d->pixels[i], 0xFF000000u | expected[i]) << g.name << " pixel " << i;
        }
    }
}

TEST(BmpReader, DescribesHeaderTableAndRows) {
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
    EXPECT_EQ(info->pixelOffset, 54 + 1024);
    EXPECT_EQ(info->infoHeader.size(), 40);

    // Colours used overrides the default count; 24 bits read no table.
    EXPECT_EQ(bmp::ColorCount(4, 0), 16u);
    EXPECT_EQ(bmp::ColorCount(4, 5), 5u);
    EXPECT_EQ(bmp::ColorCount(24, 0), 0u);
}

TEST(BmpReader, IndexPastTheTableReadsBlack) {
    BmpSpec s{2, 1, 8, 0, 2, {kRed, kGreen}, {}, Bytes({1, 200, 0, 0})};
    const auto d = bmp::Decode(MakeBmp(s));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->pixels[0], 0xFF000000u | kGreen);
    EXPECT_EQ(d->pixels[1], 0xFF000000u);
}

TEST(BmpReader, RefusesBrokenFiles) {
    const QByteArray good = MakeBmp({2, 2, 24, 0, 0, {}, {}, QByteArray(16, '\0')});
    const auto with = [&](auto change) {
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
        {"unknown header size", with([](QByteArray& b) { PutU32(b, 14, 12); })},
        {"header size past the end", with([](QByteArray& b) { PutU32(b, 14, 124); })},
        {"width 0", with([](QByteArray& b) { PutU32(b, 18, 0); })},
        {"negative width", with([](QByteArray& b) { PutU32(b, 18, std::uint32_t(-2)); })},
        {"height 0", with([](QByteArray& b) { PutU32(b, 22, 0); })},
        {"height INT_MIN", with([](QByteArray& b) { PutU32(b, 22, std::uint32_t(INT_MIN)); })},
        {"bit count 2", with([](QByteArray& b) { PutU16(b, 28, 2); })},
        {"bit count 0", with([](QByteArray& b) { PutU16(b, 28, 0); })},
        {"run-length compressed", with([](QByteArray& b) { PutU32(b, 30, 1); })},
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
             PutU32(b, 18, 0x7FFFFFFF);
             PutU32(b, 22, 0x7FFFFFFF);
             PutU16(b, 28, 32);
         })},
        {"masks cut", MakeBmp({2, 1, 16, 3, 0, {}, {}, {}}).left(60)},
    };
    ASSERT_TRUE(bmp::Parse(good));
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(bmp::Parse(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(bmp::Decode(c.bytes)) << c.name;
    }
}
