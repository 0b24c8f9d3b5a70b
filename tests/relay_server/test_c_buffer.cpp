#include <gtest/gtest.h>

#include <algorithm>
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

// A large frame arrives in receive-sized pieces and a large send drains in socket-sized pieces:
// both must cost a number of copies that grows with the logarithm of the size, not the size.
TEST(CBufferTest, ALargeBufferFillsAndDrainsWithFewReallocations) {
    constexpr uint32_t kTotal = 4u << 20;
    constexpr uint32_t kPiece = 8192;
    std::vector<uint8_t> piece(kPiece);
    CBuffer b;
    int grown = 0;
    for (uint32_t at = 0; at < kTotal; at += kPiece) {
        for (uint32_t i = 0; i < kPiece; ++i) piece[i] = uint8_t((at + i) * 7);
        const uint32_t before = b.GetCapacity();
        ASSERT_EQ(b.Append(piece.data(), kPiece), kPiece);
        grown += b.GetCapacity() != before;
    }
    EXPECT_LE(grown, 20) << "growth at least twice over";

    // Where byte 0 would lie if nothing had moved: it changes only when the held bytes move.
    auto origin = [&](uint32_t consumed) { return uintptr_t(b.GetData()) - consumed; };
    int moved = 0;
    uint32_t at = 0;
    while (b.GetLength() > 0) {
        ASSERT_EQ(b.GetData()[0], uint8_t(at * 7)) << at;
        const uintptr_t before = origin(at);
        at += b.Discard(std::min(40960u, b.GetLength()));
        moved += b.GetLength() > 0 && origin(at) != before;
    }
    EXPECT_EQ(at, kTotal);
    EXPECT_LE(moved, 20) << "removing from the front moves the rest only now and then";
    EXPECT_EQ(b.GetCapacity(), P) << "drained, one page is left";
}

TEST(CBufferTest, AppendsAfterRemovalsKeepEveryByteInOrder) {
    // Small appends and removals in turn, the pattern of a send buffer behind a slow socket.
    CBuffer b;
    uint32_t written = 0, read = 0;
    std::vector<uint8_t> chunk(3000);
    for (int round = 0; round < 2000; ++round) {
        for (auto& byte : chunk) byte = uint8_t(written++ % 251);
        ASSERT_EQ(b.Append(chunk.data(), uint32_t(chunk.size())), chunk.size());
        const uint32_t take = round % 3 == 0 ? 7000 : 2500;
        std::vector<uint8_t> out(take);
        const uint32_t got = b.Take(out.data(), std::min(take, b.GetCapacity()));
        for (uint32_t i = 0; i < got; ++i) ASSERT_EQ(out[i], uint8_t(read++ % 251)) << round;
        ASSERT_LE(b.GetLength(), b.GetCapacity());
    }
    EXPECT_EQ(b.GetLength(), written - read);
    EXPECT_LE(b.GetCapacity(), 4 * (b.GetLength() + P)) << "storage stays near what is held";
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
