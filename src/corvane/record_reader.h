#pragma once
// The record on the wire: 1 byte kind (1 text, 2 bytes), 4 bytes little-endian length L, then
// L bytes (a text as UTF-16LE without terminator, or the byte packet). After each record the
// receiver answers one byte, 0 when the record was handed to the registered window's queue.
//
// The reader is pure: bytes in, records out, no socket inside.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "variant.h"

namespace corvane {

inline constexpr uint8_t kRecordText = 1;
inline constexpr uint8_t kRecordBytes = 2;
inline constexpr int kRecordHeaderBytes = 5;
// A record may announce at most this many bytes; a longer one is refused, not allocated.
inline constexpr uint32_t kMaxRecordLength = 64u * 1024 * 1024;

// Answers. Every value but kAnswerHanded means "not delivered"; after kAnswerUnknownKind and
// kAnswerTooLong the receiver closes the connection.
inline constexpr uint8_t kAnswerHanded = 0;
inline constexpr uint8_t kAnswerNoWindow = 1;
inline constexpr uint8_t kAnswerUnknownKind = 2;
inline constexpr uint8_t kAnswerTooLong = 3;
inline constexpr uint8_t kAnswerOddText = 4;

struct Record {
    uint8_t kind = 0;
    QByteArray payload;
};

class RecordReader {
public:
    enum class Fault { kNone, kUnknownKind, kTooLong };

    // Consumes n bytes and appends every record they complete to out, in order. A header with
    // an unknown kind or a length above kMaxRecordLength is a fault: the reader keeps it and
    // consumes nothing more. The payload grows with the bytes that arrive, never ahead of them.
    Fault Feed(const uint8_t* data, std::size_t n, std::vector<Record>& out);

    Fault GetFault() const { return m_fault; }
    // True while part of a record has been read.
    bool InRecord() const { return m_headerHave > 0; }

private:
    std::array<uint8_t, kRecordHeaderBytes> m_header{};
    int m_headerHave = 0;
    uint8_t m_kind = 0;
    uint32_t m_length = 0;
    QByteArray m_payload;
    Fault m_fault = Fault::kNone;
};

std::array<uint8_t, kRecordHeaderBytes> EncodeRecordHeader(uint8_t kind, uint32_t length);

// The record a value travels as: its kind and payload. False for a value no record can carry
// (neither a text nor a byte array, a null array, too long, or no memory for the copy).
bool EncodeRecord(const Variant& value, uint8_t* kind, QByteArray* payload);

// A text as UTF-16LE bytes, and back (nullopt for an odd byte count).
QByteArray TextToUtf16Le(const QString& text);
std::optional<QString> TextFromUtf16Le(const QByteArray& bytes);

// The value a record carries, or nullopt when it cannot carry one (an odd text).
std::optional<Variant> RecordValue(const Record& record);

}  // namespace corvane
