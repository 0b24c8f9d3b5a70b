/*
 * Checks, without a socket, how a byte stream is cut into frames and how texts, packet names and
 * built frames are laid out. FrameFeeder plays the connection: it keeps the buffer and the resync
 * state from chunk to chunk and returns the frames a chunk completed together with the cutter's
 * result. A frame is a 4-byte length N followed by N bytes, which normally begin with a ten-byte
 * UTF-16 marker.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frame_reader.h"
#include "tcp_client.h"

namespace {

struct Cut {
    std::vector<std::pair<FrameKind, QByteArray>> frames;  // kind and whole block
    CutResult result{};
};

// Feeds chunks through the read path's pure half and records the frames cut.
class FrameFeeder {
public:
    // Appends first and cuts second, as one read would. The block arrives as a bare pointer, so
    // its bytes are copied into the result and stay valid for the checks after the call.
    Cut Feed(const QByteArray& chunk) {
        AppendChunk(buffer, resync, reinterpret_cast<const uint8_t*>(chunk.constData()),
                    uint32_t(chunk.size()));
        Cut cut;
        cut.result = CutFrames(buffer, resync, [&](const uint8_t* block, int32_t n) {
            cut.frames.emplace_back(GetFrameKind(block, n),
                                    QByteArray(reinterpret_cast<const char*>(block), n));
        });
        return cut;
    }
    CBuffer buffer;
    uint32_t resync = 0;
};

QString TextOf(const QByteArray& block) {
    return FrameText(reinterpret_cast<const uint8_t*>(block.constData()), int(block.size()));
}

TEST(FrameReaderTest, TwoFramesInOneChunkComeOutInOrder) {
    FrameFeeder f;
    Cut cut = f.Feed(MakeTextFrame("first") + MakeTextFrame("second"));
    ASSERT_EQ(cut.frames.size(), 2u);
    EXPECT_EQ(TextOf(cut.frames[0].second), "first");
    EXPECT_EQ(TextOf(cut.frames[1].second), "second");
    EXPECT_EQ(f.buffer.GetLength(), 0u);
}

TEST(FrameReaderTest, SplitFrameWaitsForItsLastByte) {
    FrameFeeder f;
    const QByteArray frame = MakeTextFrame("PINGPONG(pc,a,b,vmqsvr)1");
    // Even with N bytes buffered (but not N + 4) nothing is consumed.
    const int cut = frame.size() - 1;
    // The text has 24 characters, so N is 10 + 48 = 58 and the frame takes 62 bytes. The first
    // chunk ends inside the length field, the second brings the total to 61.
    EXPECT_TRUE(f.Feed(frame.left(3)).frames.empty());
    EXPECT_TRUE(f.Feed(frame.mid(3, cut - 3)).frames.empty());
    EXPECT_EQ(f.buffer.GetLength(), uint32_t(cut));
    Cut last = f.Feed(frame.mid(cut));
    ASSERT_EQ(last.frames.size(), 1u);
    EXPECT_EQ(TextOf(last.frames[0].second), "PINGPONG(pc,a,b,vmqsvr)1");
}

TEST(FrameReaderTest, KindsOfBlocks) {
    struct Case {
        const char* what;
        QByteArray frame;
        FrameKind kind;
    } cases[] = {
        {"text", MakeTextFrame("x"), kFrameText},
        {"bytes", RawFrame(14, "vmqbn", "abcd"), kFrameBytes},
        {"capital marker passes the prefix test, other kind", RawFrame(12, "VMQST", "hi"),
         kFrameOther},
        {"unknown marker", RawFrame(10, "vmqzz", ""), kFrameOther},
        {"N of 6", RawFrame(6, "vmqst", "").left(10), kFrameTooShort},
        {"N of 8", RawFrame(8, "vmqst", "").left(12), kFrameTooShort},
        // Nine bytes cannot hold the whole marker: nothing past the block is read.
        {"N of 9", RawFrame(9, "vmqst", "").left(13), kFrameOther},
    };
    // Each frame is exactly N + 4 bytes long, which is why N of 6 is trimmed to 10 bytes. A kind
    // that is of no use must still leave the buffer empty, or the next frame would be read from
    // the wrong place.
    for (const Case& c : cases) {
        FrameFeeder f;
        Cut cut = f.Feed(c.frame);
        ASSERT_EQ(cut.frames.size(), 1u) << c.what;
        EXPECT_EQ(cut.frames[0].first, c.kind) << c.what;
        EXPECT_EQ(f.buffer.GetLength(), 0u) << c.what << ": the frame is consumed";
    }
}

TEST(FrameReaderTest, LengthsOutOfRangeStopTheReader) {
    // Zero, negative values and one past the maximum are refused from the length alone, before any
    // body is awaited.
    for (int32_t n : {0, -1, int32_t(0x80000000u), kMaxFrameLength + 1}) {
        FrameFeeder f;
        Cut cut = f.Feed(RawFrame(n, "vmqst", Utf16("abc")));
        EXPECT_TRUE(cut.frames.empty()) << n;
        EXPECT_EQ(cut.result, CutResult::kBadLength) << n;
    }
    FrameFeeder ok;
    // The maximum itself is still legal: the reader just waits for the rest of the body.
    EXPECT_EQ(ok.Feed(RawFrame(kMaxFrameLength, "vmqbn", "")).result, CutResult::kNeedMore);
}

TEST(FrameReaderTest, OddLengthAndEmbeddedNulCutTheText) {
    FrameFeeder f;
    // Seven bytes follow the marker: three UTF-16 characters and a lone Z, which cannot form a
    // character and is left out of the text.
    QByteArray odd = RawFrame(10 + 7, "vmqst", Utf16("abc") + "Z");
    // All five characters are inside the block, but the text ends at the NUL, so "cd" is not
    // returned.
    QByteArray nul = RawFrame(10 + 10, "vmqst", Utf16(QString("ab") + QChar(0) + "cd"));
    Cut cut = f.Feed(odd + nul);
    ASSERT_EQ(cut.frames.size(), 2u);
    EXPECT_EQ(TextOf(cut.frames[0].second), "abc");
    EXPECT_EQ(TextOf(cut.frames[1].second), "ab");
}

TEST(FrameReaderTest, ResynchronisesOnTheNextChunkThatStartsAFrame) {
    FrameFeeder f;
    Cut bad = f.Feed(QByteArray("garbage-bytes-here"));
    EXPECT_EQ(bad.result, CutResult::kResync);
    EXPECT_EQ(f.resync, 1u);
    EXPECT_EQ(f.buffer.GetLength(), 18u) << "the bytes stay as they are";

    // A chunk that does not begin a frame is dropped, even one with "VMQ" in capitals.
    EXPECT_TRUE(f.Feed(RawFrame(12, "VMQST", "hi")).frames.empty());
    // Without its first two bytes the chunk starts in the middle of a length field, so it is no
    // frame start.
    EXPECT_TRUE(f.Feed(MakeTextFrame("lost").mid(2)).frames.empty());
    EXPECT_EQ(f.buffer.GetLength(), 18u);

    // The chunk is judged by its beginning, and both frames in it come out. The 18 old bytes do
    // not show up among them.
    Cut good = f.Feed(MakeTextFrame("back") + MakeTextFrame("again"));
    EXPECT_EQ(f.resync, 0u);
    ASSERT_EQ(good.frames.size(), 2u);
    EXPECT_EQ(TextOf(good.frames[0].second), "back");
    EXPECT_EQ(TextOf(good.frames[1].second), "again");
}

TEST(FrameReaderTest, FrameStartNeedsTenBytesAndExactCase) {
    const QByteArray frame = MakeTextFrame("x");
    auto start = [](const QByteArray& b) {
        return IsFrameStart(reinterpret_cast<const uint8_t*>(b.constData()), int(b.size()));
    };
    EXPECT_TRUE(start(frame));
    // Ten bytes are the length field plus "vmq" in UTF-16; nine stop halfway through the q.
    EXPECT_FALSE(start(frame.left(9)));
    // Stricter than the cutting of a stream already in step, where a marker in capitals still
    // passes as a block of another kind.
    EXPECT_FALSE(start(RawFrame(12, "VMQst", "hi")));
}

TEST(FrameReaderTest, PacketNamesStopAtTerminatorOrField) {
    const QByteArray p = Packet("xvui_s", "payload", "PC07");
    auto app = [](const QByteArray& b) {
        return PacketTargetApp(reinterpret_cast<const uint8_t*>(b.constData()), int(b.size()));
    };
    auto receiver = [](const QByteArray& b) {
        return PacketReceiver(reinterpret_cast<const uint8_t*>(b.constData()), int(b.size()));
    };
    EXPECT_EQ(app(p), "xvui_s");
    EXPECT_EQ(receiver(p), "PC07");
    QByteArray full = p;
    const QByteArray sixteen = Utf16("ABCDEFGHIJKLMNOP");  // no terminator inside the field
    // Writing through data() detaches full from p, so p keeps its short names for the checks at
    // the end. Sixteen characters fill all 32 bytes of the field, and the name has to end at the
    // field's edge.
    std::memcpy(full.data() + kTargetAppOffset, sixteen.constData(), 32);
    const QByteArray long31 = Utf16(QString(31, QChar(u'r')));
    std::memcpy(full.data() + kReceiverOffset, long31.constData(), 62);
    EXPECT_EQ(app(full), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(receiver(full), QString(31, QChar(u'r')));
    // One byte less than the header gives empty names instead of a partial read.
    EXPECT_EQ(app(p.left(kEnvelopeHeaderBytes - 1)), "");
    EXPECT_EQ(receiver(p.left(kEnvelopeHeaderBytes - 1)), "");
}

TEST(FrameReaderTest, BuiltFramesCarryTheirLength) {
    const QByteArray text = MakeTextFrame("123456789");
    uint32_t n;
    std::memcpy(&n, text.constData(), 4);
    // Nine characters take 18 bytes and the marker 10. The length field does not count itself.
    EXPECT_EQ(n, 28u);
    const uint8_t bytes[100] = {};
    const QByteArray bin = MakeBinaryFrame(bytes, 100);
    std::memcpy(&n, bin.constData(), 4);
    EXPECT_EQ(n, 110u);
    EXPECT_EQ(bin.mid(4, 10), Utf16("vmqbn"));
}

}  // namespace
