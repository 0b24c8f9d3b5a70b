/*
 * Converts between values and wire records in both directions. On the sending side a value becomes
 * a kind and payload, with the header built separately from the payload's length. On the receiving
 * side the reader keeps partial headers and payloads between calls, so records may be split or
 * joined anywhere in the stream, and each finished record is then turned back into a value.
 */
#include "record_reader.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <new>

namespace corvane {

RecordReader::Fault RecordReader::Feed(const uint8_t* data, std::size_t n,
                                       std::vector<Record>& out) {
    std::size_t at = 0;
    while (m_fault == Fault::kNone) {
        // A header can arrive in pieces: if 3 of its 5 bytes came last time, this takes at most 2
        // now and leaves the rest for the payload.
        if (m_headerHave < kRecordHeaderBytes) {
            if (at == n) break;
            const std::size_t take =
                std::min<std::size_t>(kRecordHeaderBytes - m_headerHave, n - at);
            std::memcpy(m_header.data() + m_headerHave, data + at, take);
            m_headerHave += static_cast<int>(take);
            at += take;
            if (m_headerHave < kRecordHeaderBytes) break;
            m_kind = m_header[0];
            m_length = qFromLittleEndian<uint32_t>(m_header.data() + 1);
            // Kind and length are checked before any payload byte is stored, and the fault ends
            // this and every later call.
            if (m_kind != kRecordText && m_kind != kRecordBytes) {
                m_fault = Fault::kUnknownKind;
                break;
            }
            if (m_length > kMaxRecordLength) {
                m_fault = Fault::kTooLong;
                break;
            }
            m_payload = QByteArray();
        }
        // For a length of 0 nothing is missing, so the record completes at once, even when the
        // header used up the input.
        const std::size_t missing = m_length - static_cast<std::size_t>(m_payload.size());
        const std::size_t take = std::min(missing, n - at);
        m_payload.append(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(take));
        at += take;
        if (take == missing) {
            // An empty byte packet is still an array, not a missing one.
            if (m_payload.isNull()) m_payload = QByteArray("", 0);
            out.push_back(Record{m_kind, std::move(m_payload)});
            m_payload = QByteArray();
            // Lets the loop start on the next header in the same input.
            m_headerHave = 0;
        } else {
            break;  // all n bytes are in the payload
        }
    }
    return m_fault;
}

std::array<uint8_t, kRecordHeaderBytes> EncodeRecordHeader(uint8_t kind, uint32_t length) {
    std::array<uint8_t, kRecordHeaderBytes> h{};
    h[0] = kind;
    qToLittleEndian<uint32_t>(length, h.data() + 1);
    return h;
}

QByteArray TextToUtf16Le(const QString& text) {
    // Two bytes per UTF-16 unit: "Hi" becomes 48 00 69 00.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

std::optional<QString> TextFromUtf16Le(const QByteArray& bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.constData(), text.size(), text.data());
    return text;
}

std::optional<Variant> RecordValue(const Record& record) {
    if (record.kind == kRecordBytes) return Variant::FromBytes(record.payload);
    if (record.kind != kRecordText) return std::nullopt;
    const std::optional<QString> text = TextFromUtf16Le(record.payload);
    if (!text) return std::nullopt;
    return Variant::FromText(*text);
}

bool EncodeRecord(const Variant& value, uint8_t* kind, QByteArray* payload) {
    try {
        if (value.IsText()) {
            *kind = kRecordText;
            *payload = TextToUtf16Le(value.Text());
        } else if (value.IsBytes() && !value.Bytes().isNull()) {
            *kind = kRecordBytes;
            *payload = value.Bytes();
        } else {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The limit counts bytes, so a text fits up to 33554432 UTF-16 units. The outputs are already
    // written when this returns false.
    return static_cast<uint64_t>(payload->size()) <= kMaxRecordLength;
}

}  // namespace corvane
