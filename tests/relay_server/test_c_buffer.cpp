#include <gtest/gtest.h>

#include <vector>

#include "c_buffer.h"

namespace {

const uint32_t P = CBuffer::PageSize();

TEST(CBufferTest, GrowsAndShrinksInWholePages) {
    std::vector<uint8_t> bytes(3 * P + 10, 0x5a);
    struct Case {
        const char* what;
        uint32_t append;
        uint32_t expectCapacity;
    } cases[] = {
        {"one byte takes one page", 1, P},
        {"a whole page grows by one more", P, 2 * P},
        {"just under two pages", 2 * P - 1, 2 * P},
        {"several pages", 3 * P + 10, 4 * P},
    };
    for (const Case& c : cases) {
        CBuffer b;
        EXPECT_EQ(b.Append(bytes.data(), c.append), c.append) << c.what;
        EXPECT_EQ(b.GetCapacity(), c.expectCapacity) << c.what;
        EXPECT_EQ(b.GetLength(), c.append) << c.what;
        EXPECT_EQ(b.Discard(c.append), c.append) << c.what;
        EXPECT_EQ(b.GetLength(), 0u) << c.what;
        EXPECT_EQ(b.GetCapacity(), P) << c.what << ": discarding all leaves one page";
    }
}

TEST(CBufferTest, AppendingToCapacityGrowsAndKeepsBytes) {
    CBuffer b;
    std::vector<uint8_t> first(P - 1, 1);
    b.Append(first.data(), P - 1);
    const uint8_t one = 2;
    b.Append(&one, 1);  // length reaches the capacity: a request equal to it grows
    EXPECT_EQ(b.GetCapacity(), 2 * P);
    EXPECT_EQ(b.GetData()[0], 1);
    EXPECT_EQ(b.GetData()[P - 1], 2);
}

TEST(CBufferTest, TakeRemovesFromTheFrontAndMovesTheRest) {
    CBuffer b;
    const char text[] = "abcdefgh";
    b.Append(text, 8);
    char out[4] = {};
    EXPECT_EQ(b.Take(out, 3), 3u);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength()), "defgh");
    // More than held (but within capacity) removes what is there.
    EXPECT_EQ(b.Discard(100), 5u);
    EXPECT_EQ(b.GetLength(), 0u);
}

TEST(CBufferTest, DiscardBeyondCapacityRemovesNothing) {
    CBuffer b;
    b.Append("xy", 2);
    EXPECT_EQ(b.Discard(P + 1), 0u);
    EXPECT_EQ(b.GetLength(), 2u);
}

TEST(CBufferTest, ReserveBelowCapacityAndCompactBelowLengthDoNothing) {
    CBuffer b;
    b.Append("hello", 5);
    EXPECT_EQ(b.Reserve(10), 0u);
    EXPECT_EQ(b.Compact(2), 0u);
    EXPECT_EQ(b.GetCapacity(), P);
    b.Clear();
    EXPECT_EQ(b.GetCapacity(), 0u);
    EXPECT_EQ(b.GetLength(), 0u);
}

}  // namespace
