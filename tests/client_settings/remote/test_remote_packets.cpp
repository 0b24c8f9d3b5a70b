// The packets of remote editing: the header, the record walk and ring, the pacing of page data.
#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>
#include <chrono>
#include <cstring>
#include <vector>

#include "frame_reader.h"
#include "qt_print.h"
#include "remote/outgoing_ring.h"
#include "remote/remote_packets.h"

namespace {

using namespace std::chrono_literals;
using xvui::EnvelopeHeader;
using xvui::RecordRing;

// Builds the expected bytes by hand, independent of the host's byte order and of the code under
// test: low byte, high byte, then a two-byte terminator. "A" becomes 41 00 00 00, and U+AC00
// starts with 00 AC.
QByteArray Utf16Field(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    out.append(2, '\0');
    return out;
}

TEST(EnvelopeTest, FieldsSitAtTheirOffsetsAndThePayloadFollowsTheHeader) {
    // The payload holds a zero byte, hence the explicit length; it shows that the packet is not
    // built with C string functions.
    const QByteArray payload("\x01\x02\0\x03", 4);
    const auto packet = xvui::BuildEnvelopePacket("pc01", payload);
    ASSERT_TRUE(packet.has_value());
    // 230 bytes of header and 4 of payload.
    ASSERT_EQ(packet->size(), 234);
    const struct {
        int offset;
        QString text;
    } fields[] = {{0, "command"}, {42, "QUILD"}, {104, "xvui_s"}, {136, "pc01"}, {198, "xvui_c"}};
    for (const auto& f : fields) {
        // The terminator is part of the comparison, so a field that ran on after its text would be
        // noticed.
        const QByteArray expected = Utf16Field(f.text);
        EXPECT_EQ(packet->mid(f.offset, expected.size()), expected) << f.text.toStdString();
    }
    EXPECT_EQ(packet->mid(230), payload);
    EXPECT_EQ(xvui::PayloadOf(*packet)->toByteArray(), payload);
}

TEST(EnvelopeTest, AClientNameFitsUpToThirtyCharacters) {
    // The name's field runs from offset 136 to 198, which is 62 bytes or 31 UTF-16 units; one is
    // kept for the terminator, so 30 remain. The limit counts units and not bytes of another
    // encoding, as the 30 Korean syllables show, and an empty name is accepted.
    const struct {
        QString name;
        bool built;
    } cases[] = {{"", true},
                 {QString(30, u'x'), true},
                 {QString(31, u'x'), false},
                 {QString(30, QChar(0xAC00)), true},
                 {QString(200, u'x'), false}};
    for (const auto& c : cases) {
        const auto packet = xvui::BuildEnvelopePacket(c.name, "abc");
        EXPECT_EQ(packet.has_value(), c.built) << c.name.size();
        if (packet) {
            // The 30-character name's terminator is the field's last unit, not the next field.
            EXPECT_EQ(packet->mid(136, 62), Utf16Field(c.name).leftJustified(62, '\0'));
            // The next field, six letters and a terminator in 14 bytes, must be untouched by the
            // longest name.
            EXPECT_EQ(packet->mid(198, 14), Utf16Field("xvui_c"));
        }
    }
}

TEST(EnvelopeTest, APacketShorterThanTheHeaderHasNoPayload) {
    // The header alone, 230 bytes, is a packet with an empty payload; one byte less is no packet,
    // and the two results must stay distinguishable.
    EXPECT_FALSE(xvui::PayloadOf(QByteArray(229, 'a')).has_value());
    const auto empty = xvui::PayloadOf(QByteArray(230, 'a'));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

TEST(RecordTest, TheWindowsVersionRequestIsItsThirtyEightBytes) {
    // The literal is split after \0 because "\02" would be read as one octal escape and lose the
    // digit 2. The record is 8 bytes of magic and version, 8 of numbers and 22 of text: ten
    // letters and a terminator, two bytes each.
    QByteArray expected(
        "VXN\0"
        "2.0L",
        8);
    // Two 32-bit numbers with the low byte first: e9 07 is 0x07E9, or 2025.
    expected.append("\xe9\x07\0\0\x16\0\0\0", 8);  // 2025, 22
    expected.append(Utf16Field("REQ_WINVER"));
    EXPECT_EQ(xvui::WinVerRequestRecord(), expected);
}

QByteArray Record(std::int32_t code, const QByteArray& data, const char* magic = "VXN",
                  const char* version = "2.0L") {
    // Starts from a good record and overwrites the three magic bytes at 0 and the four version
    // bytes at 4. Byte 3 is left as it was, and the strings passed in must be at least that long.
    QByteArray r = MakePeerRecord(code, data);
    std::memcpy(r.data(), magic, 3);
    std::memcpy(r.data() + 4, version, 4);
    return r;
}

// Walks payload into a ring and lists what the pages would hear: code and data.
struct Walked {
    std::vector<std::pair<int, QByteArray>> pages;
    int rejected = 0;
    int kept = 0;
};
// WalkRecords finds where each record starts and RecordRing judges it. The ring belongs to the
// caller, so its slots can still be looked at after the walk.
Walked Walk(RecordRing& ring, const QByteArray& payload) {
    Walked w;
    xvui::WalkRecords(payload, [&](const char* record) {
        const auto r = ring.Take(record);
        switch (r.outcome) {
            case RecordRing::Outcome::Rejected:
                ++w.rejected;
                break;
            case RecordRing::Outcome::Kept:
                ++w.kept;
                break;
            case RecordRing::Outcome::ForPages:
                // The data is copied here, so the list stays valid whatever happens to the ring
                // later.
                w.pages.emplace_back(r.head.code, QByteArray(r.data, int(r.head.length)));
                break;
        }
    });
    return w;
}

TEST(RecordWalkTest, EachRecordIsJudgedOnItsOwnAndTheWalkStopsAtTheEnd) {
    QByteArray badLength = Record(7, "xy");
    // The length stands at offset 12, in the last four bytes of the 16-byte header. With 16 added,
    // 0xFFFFFFF0 wraps to 0 in 32 bits, so a careless sum would make this record look as if it
    // fitted.
    qToLittleEndian<std::uint32_t>(0xFFFFFFF0u, badLength.data() + 12);
    // A record with a wrong magic or version is rejected alone and the walk goes on behind it. A
    // record that does not fit in the rest of the payload ends the walk: it counts neither as
    // rejected nor as kept, and what follows it is not reached. The short tail has 15 bytes, one
    // less than a header.
    const struct {
        const char* what;
        QByteArray payload;
        std::vector<std::pair<int, QByteArray>> pages;
        int rejected;
        int kept;
    } cases[] = {
        {"bad magic in the middle",
         Record(1, "one") + Record(2, "two", "VXM") + Record(3, "three"),
         {{1, "one"}, {3, "three"}},
         1,
         0},
        {"bad version", Record(1, "one", "VXN", "2.0M"), {}, 1, 0},
        {"byte 3 not examined",
         Record(4, "four", "VXN") + Record(5, "five"),
         {{4, "four"}, {5, "five"}},
         0,
         0},
        {"zero length and windows version reach no page",
         Record(9, "") + Record(2025, "6") + Record(10, "ten"),
         {{10, "ten"}},
         0,
         2},
        {"data past the end", Record(1, "one") + Record(2, "two").chopped(1), {{1, "one"}}, 0, 0},
        {"a length near 4 GiB", Record(1, "one") + badLength + Record(3, "x"), {{1, "one"}}, 0, 0},
        {"a short tail", Record(1, "one") + QByteArray(15, 'V'), {{1, "one"}}, 0, 0},
        {"empty", QByteArray(), {}, 0, 0},
    };
    for (const auto& c : cases) {
        RecordRing ring;
        const Walked w = Walk(ring, c.payload);
        EXPECT_EQ(w.pages, c.pages) << c.what;
        EXPECT_EQ(w.rejected, c.rejected) << c.what;
        EXPECT_EQ(w.kept, c.kept) << c.what;
    }
}

TEST(RecordRingTest, AfterOneHundredFiftyRecordsTheLatestNinetyNineAreHeld) {
    RecordRing ring;
    std::vector<const char*> addresses;
    for (int n = 1; n <= 150; ++n) {
        // This record is gone after each turn, so the addresses collected below can only stay good
        // if the ring holds its own copy.
        const QByteArray record = Record(n, QByteArray::number(n));
        const auto r = ring.Take(record.constData());
        ASSERT_EQ(r.outcome, RecordRing::Outcome::ForPages);
        addresses.push_back(r.data);
    }
    // Record n lies in slot (n - 1) % 100, so record 150 is in slot 49 and the index moves on to
    // 50.
    EXPECT_EQ(ring.Index(), 50);
    EXPECT_TRUE(ring.Slot(50).isNull());  // the slot the next record takes
    // Slot 50 held record 51 and was emptied in advance for the next one. That leaves 52 as the
    // oldest record held, and 52 to 150 makes 99.
    for (int n = 52; n <= 150; ++n) {
        const int slot = (n - 1) % 100;
        EXPECT_EQ(ring.Slot(slot), QByteArray::number(n)) << n;
        // What the pages were given is still the kept data.
        EXPECT_EQ(ring.Slot(slot).constData(), addresses[n - 1]) << n;
    }
}

// A timer on a clock the test moves.
class FakeTimer : public xvui::PageSendTimer {
public:
    // A new delay replaces the one still running, so there is never more than one due time.
    void Arm(std::chrono::milliseconds delay) override { due = now + delay; }
    void Kill() override { due.reset(); }
    // Moves the clock to `until`, firing the timer whenever it is due.
    void RunUntil(std::chrono::milliseconds until, xvui::OutgoingRing& ring) {
        // Firing does not clear the due time. OnTimer has to call Arm with a delay above zero or
        // Kill, or this loop would not end.
        while (due && *due <= until) {
            // The clock is set to the due time before the call, so that a delay armed inside
            // OnTimer counts from that moment and not from the end of the run.
            now = *due;
            ring.OnTimer();
        }
        now = until;
    }

    std::chrono::milliseconds now{0};
    std::optional<std::chrono::milliseconds> due;
};

TEST(OutgoingRingTest, BlocksLeaveFiftyMillisecondsAfterTheLastHandOverThenEveryHalfSecond) {
    FakeTimer timer;
    std::vector<std::pair<std::chrono::milliseconds, QByteArray>> sent;
    xvui::OutgoingRing ring(
        &timer, [&](QByteArrayView b) { sent.emplace_back(timer.now, b.toByteArray()); });

    // Each hand-over starts the 50 ms again: due at 50, then at 70 after the second block at 20,
    // then at 90 after the third at 40. From there the blocks leave one by one, 500 ms apart, in
    // the order they came.
    EXPECT_EQ(ring.HandOver("a"), 1);
    timer.RunUntil(20ms, ring);
    EXPECT_EQ(ring.HandOver("bb"), 1);
    timer.RunUntil(40ms, ring);
    // An empty block is refused with 0 and does not appear among the blocks sent.
    EXPECT_EQ(ring.HandOver(QByteArrayView()), 0);
    EXPECT_EQ(ring.HandOver("ccc"), 1);
    timer.RunUntil(5000ms, ring);

    const std::vector<std::pair<std::chrono::milliseconds, QByteArray>> expected = {
        {90ms, "a"}, {590ms, "bb"}, {1090ms, "ccc"}};
    EXPECT_EQ(sent, expected);
    // Once the ring has run empty no timer is left running.
    EXPECT_FALSE(timer.due.has_value());
}

TEST(OutgoingRingTest, AFiftyFirstHandOverIsRefusedAndNoWaitingBlockIsLost) {
    FakeTimer timer;
    std::vector<QByteArray> sent;
    xvui::OutgoingRing ring(&timer, [&](QByteArrayView b) { sent.push_back(b.toByteArray()); });
    // The clock does not move in this loop, so nothing leaves and the fifty blocks are all waiting
    // when the next one comes.
    for (int n = 0; n < 50; ++n) ASSERT_EQ(ring.HandOver(QByteArray::number(n)), 1);
    EXPECT_EQ(ring.HandOver("51st"), 0);
    timer.RunUntil(60ms, ring);  // one left: room for one more
    EXPECT_EQ(ring.HandOver("late"), 1);
    // The fifty blocks still waiting need about 25 seconds at half a second each, so a minute is
    // enough.
    timer.RunUntil(60000ms, ring);
    // The first fifty and "late" make 51; the refused block is not sent afterwards either.
    ASSERT_EQ(sent.size(), 51u);
    for (int n = 0; n < 50; ++n) EXPECT_EQ(sent[n], QByteArray::number(n));
    EXPECT_EQ(sent[50], "late");
}

}  // namespace

namespace {

// The ```hex blocks of the remote-editing document, in order: each line an offset, then bytes.
// A line whose offset is not the count of bytes before it fails the test.
std::vector<QByteArray> DocumentedHexBlocks() {
    QFile doc(VX_REMOTE_EDITING_DOC);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function has one to return.
    EXPECT_TRUE(doc.open(QIODevice::ReadOnly)) << VX_REMOTE_EDITING_DOC;
    std::vector<QByteArray> blocks;
    bool inBlock = false;
    for (const QByteArray& line : doc.readAll().split('\n')) {
        // Outside a block only the opening fence matters and other text of the document is passed
        // over.
        if (!inBlock) {
            if (line.trimmed() == "```hex") {
                inBlock = true;
                blocks.emplace_back();
            }
            continue;
        }
        if (line.trimmed() == "```") {
            inBlock = false;
            continue;
        }
        const QList<QByteArray> tokens = line.simplified().split(' ');
        bool ok = false;
        // The offset is hexadecimal: after two lines of 16 bytes the third has to start with 20,
        // which is 32.
        EXPECT_EQ(tokens[0].toInt(&ok, 16), blocks.back().size()) << line.toStdString();
        for (qsizetype i = 1; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].size(), 2) << line.toStdString();
            blocks.back().append(char(tokens[i].toUInt(&ok, 16)));
            // Checked inside the loop because the next conversion overwrites ok.
            EXPECT_TRUE(ok) << line.toStdString();
        }
    }
    EXPECT_FALSE(inBlock) << "an unclosed block";
    return blocks;
}

// The document's worked example is the frame that an agent named PC01 receives for the
// Windows-version request, and its sample answer is a record the program takes as the answer.
TEST(RemoteEditingDocTest, TheWorkedExampleIsWhatTheProgramSendsAndReads) {
    const std::vector<QByteArray> blocks = DocumentedHexBlocks();
    // Stops the test here when a block is missing, since both are used by index below.
    ASSERT_EQ(blocks.size(), 2u);

    const auto packet = xvui::BuildEnvelopePacket("PC01", xvui::WinVerRequestRecord());
    ASSERT_TRUE(packet);
    const QByteArray frame =
        MakeBinaryFrame(reinterpret_cast<const uint8_t*>(packet->constData()), int(packet->size()));
    // Compared as spaced hex text, so that a failure shows readable bytes.
    EXPECT_EQ(blocks[0].toHex(' ').toStdString(), frame.toHex(' ').toStdString());

    RecordRing ring;
    int seen = 0;
    xvui::WalkRecords(blocks[1], [&](const char* record) {
        const RecordRing::Result r = ring.Take(record);
        ++seen;
        EXPECT_EQ(r.outcome, RecordRing::Outcome::Kept) << "the answer reaches no page";
        EXPECT_EQ(r.head.code, xvui::kWinVerCode);
        ASSERT_NE(r.data, nullptr);
        // The length covers the zeros behind the digit too, hence four bytes and not a C string.
        EXPECT_EQ(QByteArray(r.data, int(r.head.length)), QByteArray("6\0\0\0", 4));
    });
    // Without this count a block in which the walk finds no record would pass, as the checks above
    // would never run.
    EXPECT_EQ(seen, 1);
}

}  // namespace
