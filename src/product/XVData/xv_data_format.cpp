/*
 * Turns the bytes of a data file into a map of records and back. Parsing walks the bytes with one
 * offset and gives up at the first malformed record, returning none of those already read. Writing
 * follows the map's key order, so equal records give equal bytes whatever order they were set in.
 */
#include "xv_data_format.h"

#include <QtEndian>
#include <cstring>

namespace xvdata {
namespace {

bool Fail(QString* error, const char* why) {
    if (error) *error = QString::fromLatin1(why);
    return false;
}

}  // namespace

std::optional<Records> Parse(QByteArrayView bytes, QString* error) {
    const std::int64_t size = bytes.size();
    if (size > kMaxFileBytes) {
        Fail(error, "file too large");
        return std::nullopt;
    }
    if (size < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0) {
        Fail(error, "no XVD1 magic");
        return std::nullopt;
    }
    Records records;
    std::int64_t at = 4;
    // The loop ends only when a record stops exactly at the last byte; the magic alone gives an
    // empty map.
    while (at < size) {
        if (size - at < kRecordHeadBytes) {
            Fail(error, "record head cut short");
            return std::nullopt;
        }
        const char* head = bytes.data() + at;
        const std::uint32_t item = qFromLittleEndian<std::uint32_t>(head);
        const std::uint32_t index = qFromLittleEndian<std::uint32_t>(head + 4);
        const std::uint32_t length = qFromLittleEndian<std::uint32_t>(head + 8);
        at += kRecordHeadBytes;
        // The offset is already past the head, so size - at is what is left for data. Comparing in
        // 64 bits keeps a length of 0xFFFFFFFF a large positive number instead of -1, which would
        // pass.
        if (std::int64_t(length) > size - at) {
            Fail(error, "record data cut short");
            return std::nullopt;
        }
        records[Key(item, index)] = bytes.sliced(at, length).toByteArray();
        at += length;
    }
    return records;
}

std::int64_t SerializedSize(const Records& records) {
    std::int64_t size = 4;
    for (const auto& [key, data] : records) size += kRecordHeadBytes + data.size();
    return size;
}

QByteArray Serialize(const Records& records) {
    QByteArray out;
    out.reserve(qsizetype(SerializedSize(records)));
    out.append(kMagic, 4);
    for (const auto& [key, data] : records) {
        char head[kRecordHeadBytes];
        qToLittleEndian<std::uint32_t>(key.first, head);
        qToLittleEndian<std::uint32_t>(key.second, head + 4);
        qToLittleEndian<std::uint32_t>(std::uint32_t(data.size()), head + 8);
        out.append(head, kRecordHeadBytes);
        out.append(data);
    }
    return out;
}

}  // namespace xvdata
