// The record reader fed directly: bytes in, records out.
#include <gtest/gtest.h>

#include "ipc_test_util.h"
#include "record_reader.h"

using corvane::Record;
using corvane::RecordReader;
using ipc_test::RawRecord;
using ipc_test::Utf16Le;

namespace {

// Only the fault of the last Feed is handed back. Feeding goes on after a fault, so a test that
// sees it here also knows that later calls kept reporting it.
std::vector<Record> FeedInChunks(RecordReader& reader, const QByteArray& stream, int chunk,
                                 RecordReader::Fault* fault = nullptr) {
    std::vector<Record> out;
    RecordReader::Fault f = RecordReader::Fault::kNone;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        // The last chunk may be shorter: 7 bytes in chunks of 3 are fed as 3, 3 and 1.
        const qsizetype n = std::min<qsizetype>(chunk, stream.size() - at);
        f = reader.Feed(reinterpret_cast<const uint8_t*>(stream.constData() + at), std::size_t(n),
                        out);
    }
    if (fault) *fault = f;
    return out;
}

TEST(RecordReader, GivesTheSameRecordsHoweverTheStreamIsCut) {
    QByteArray binary(230, '\0');
    // The product wraps past 255, so the packet holds zero bytes and bytes with the high bit set,
    // which must pass unchanged.
    for (int i = 0; i < binary.size(); ++i) binary[i] = char(i * 7);
    const QString text = QString::fromUtf8("VMQ_STATUSMSG(?,a,?,*)CLOSE,é𝄞");
    const QByteArray stream = RawRecord(1, Utf16Le(text)) + RawRecord(2, binary) +
                              RawRecord(2, {}) + RawRecord(1, {}) + RawRecord(1, Utf16Le("x"));

    // A header takes 5 bytes, so sizes 4, 5 and 6 end the first chunk just before, at and just
    // after the end of the first header. Size 1 splits everything, and 4096 gives all five records
    // to a single Feed.
    for (int chunk : {1, 2, 4, 5, 6, 7, 231, 4096}) {
        SCOPED_TRACE(chunk);
        RecordReader reader;
        const std::vector<Record> got = FeedInChunks(reader, stream, chunk);
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(corvane::RecordValue(got[0]), Variant::FromText(text));
        EXPECT_EQ(corvane::RecordValue(got[1]), Variant::FromBytes(binary));
        // An empty packet is an empty array, not a missing one.
        EXPECT_TRUE(got[2].kind == corvane::kRecordBytes && got[2].payload.isEmpty() &&
                    !got[2].payload.isNull());
        EXPECT_EQ(corvane::RecordValue(got[3]), Variant::FromText(QString()));
        EXPECT_EQ(corvane::RecordValue(got[4]), Variant::FromText("x"));
        // After the last complete record the reader must be between records, with no bytes held
        // back.
        EXPECT_FALSE(reader.InRecord());
    }
}

TEST(RecordReader, RefusesABadHeaderAndReadsNothingAfterIt) {
    struct Case {
        const char* what;
        QByteArray header;
        RecordReader::Fault fault;
    };
    const Case cases[] = {
        {"kind 0", RawRecord(0, "ab"), RecordReader::Fault::kUnknownKind},
        {"kind 3", RawRecord(3, "ab"), RecordReader::Fault::kUnknownKind},
        {"kind 255", RawRecord(255, "ab"), RecordReader::Fault::kUnknownKind},
        {"one past the bound", RawRecord(2, {}, corvane::kMaxRecordLength + 1),
         RecordReader::Fault::kTooLong},
        {"length 0xFFFFFFFF", RawRecord(2, {}, 0xFFFFFFFFll), RecordReader::Fault::kTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordReader reader;
        RecordReader::Fault fault;
        // A good record first, the bad header, then a good record that must not come out.
        const auto got =
            FeedInChunks(reader, RawRecord(2, "ok") + c.header + RawRecord(2, "no"), 3, &fault);
        EXPECT_EQ(fault, c.fault);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].payload, "ok");
    }
}

TEST(RecordReader, AcceptsAHeaderAtTheBound) {
    RecordReader reader;
    std::vector<Record> out;
    // Only the 5 header bytes are made, with the largest length allowed written in them. The
    // reader accepts it and waits for the payload; a length one greater is refused in the test
    // above.
    const QByteArray header = RawRecord(2, {}, corvane::kMaxRecordLength);
    EXPECT_EQ(reader.Feed(reinterpret_cast<const uint8_t*>(header.constData()), 5, out),
              RecordReader::Fault::kNone);
    EXPECT_TRUE(reader.InRecord());
    EXPECT_TRUE(out.empty());
}

// UTF-16 uses two bytes per unit, so three bytes cannot be a text and give no value. The same
// three bytes are a valid packet, so the check depends on the kind.
TEST(RecordReader, AnOddTextCarriesNoValue) {
    EXPECT_FALSE(corvane::RecordValue(Record{corvane::kRecordText, QByteArray("abc")}));
    EXPECT_EQ(corvane::RecordValue(Record{corvane::kRecordBytes, QByteArray("abc")}),
              Variant::FromBytes("abc"));
}

}  // namespace
