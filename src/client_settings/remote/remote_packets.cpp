/*
 * Builds and takes apart the byte packets exchanged with the client. Outgoing data gets a fixed
 * header of text fields in front; on the way in, PayloadOf strips that header, WalkRecords steps
 * through the records behind it, and RecordRing copies each valid record's data so that it
 * outlives the packet. WalkRecords checks that a record lies inside the payload before visiting
 * it, and ReadRecordHead and RecordRing::Take rely on that check. Numbers and text are little
 * endian on any host.
 */
#include "remote/remote_packets.h"

#include <QtEndian>
#include <cstring>
#include <new>

namespace xvui {
namespace {

// Writes text with its terminator into a field as UTF-16LE; false when it does not fit.
bool PutField(QByteArray& header, int offset, int maxChars, const QString& text) {
    // maxChars leaves out the terminator: the first field spans 42 bytes, or 21 units, and so
    // takes 20 characters. A longer text would run into the next field.
    if (text.size() > maxChars) return false;
    char* out = header.data() + offset;
    for (const QChar c : text) {
        qToLittleEndian<char16_t>(c.unicode(), out);
        out += 2;
    }
    qToLittleEndian<char16_t>(0, out);
    return true;
}

}  // namespace

std::optional<QByteArray> BuildEnvelopePacket(const QString& clientName, QByteArrayView payload) {
    const QString texts[] = {QStringLiteral("command"), QStringLiteral("QUILD"),
                             QStringLiteral("xvui_s"), clientName, QStringLiteral("xvui_c")};
    // Filled with zeros, so the unused bytes behind each field's terminator have a fixed value.
    QByteArray packet(EnvelopeHeader::kSize, '\0');
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (!PutField(packet, EnvelopeHeader::kOffsets[i], EnvelopeHeader::kMaxChars[i],
                      texts[i])) {
            return std::nullopt;
        }
    }
    packet.append(payload.data(), payload.size());
    return packet;
}

std::optional<QByteArrayView> PayloadOf(QByteArrayView packet) {
    if (packet.size() < EnvelopeHeader::kSize) return std::nullopt;
    return packet.sliced(EnvelopeHeader::kSize);
}

RecordHead ReadRecordHead(const char* record) {
    RecordHead head{};
    std::memcpy(head.bytes.data(), record, kRecordHeadSize);
    PeerRecord peer;
    std::memcpy(&peer, record, sizeof peer);
    head.valid = IsPeerRecord(peer);
    head.code = qFromLittleEndian<std::int32_t>(record + 8);
    head.length = qFromLittleEndian<std::uint32_t>(record + 12);
    return head;
}

QByteArray WinVerRequestRecord() {
    const QString text = QStringLiteral("REQ_WINVER");
    QByteArray data((text.size() + 1) * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        qToLittleEndian<char16_t>(text[i].unicode(), data.data() + i * 2);
    }
    return MakePeerRecord(kWinVerCode, data);
}

void WalkRecords(QByteArrayView payload, const std::function<void(const char* record)>& visit) {
    // 64 bits: a length near 4 GiB must not wrap the end past the check.
    const std::int64_t size = payload.size();
    std::int64_t offset = 0;
    while (size - offset >= kRecordHeadSize) {
        const char* record = payload.data() + offset;
        const std::int64_t length = qFromLittleEndian<std::uint32_t>(record + 12);
        const std::int64_t end = offset + kRecordHeadSize + length;
        // The walk ends here because the next record's start depends on this length. In a payload
        // of 40 bytes, a first record with 10 data bytes ends at 26; the 14 bytes left cannot hold
        // a head, so the loop stops.
        if (end > size) break;
        visit(record);
        offset = end;
    }
}

RecordRing::Result RecordRing::Take(const char* record) {
    Result result{Outcome::Rejected, ReadRecordHead(record), nullptr};
    if (!result.head.valid) return result;
    // An empty record uses no slot, so it does not push older data out of the ring.
    if (result.head.length == 0) {
        result.outcome = Outcome::Kept;
        return result;
    }
    const int i = m_index;
    // The index moves on before the copy, so m_index names the emptied slot and the next one to
    // fill. After slot 99 is taken, it wraps to 0 and slot 0 is emptied.
    m_index = i + 1 == kSlots ? 0 : i + 1;
    m_slots[m_index] = QByteArray();
    try {
        m_slots[i] = QByteArray(record + kRecordHeadSize, qsizetype(result.head.length));
    } catch (const std::bad_alloc&) {
        // The index has already advanced, so a failed copy leaves an empty slot behind and the
        // outcome stays Rejected.
        m_slots[i] = QByteArray();
        return result;
    }
    result.data = m_slots[i].constData();
    result.outcome = result.head.code == kWinVerCode ? Outcome::Kept : Outcome::ForPages;
    return result;
}

}  // namespace xvui
