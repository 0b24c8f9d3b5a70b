#pragma once
// The head of a record exchanged between a page and the edited client: "VXN" and a byte not
// examined, the version "2.0L", the record's kind, then the count of data bytes that follow.
// Header only (Qt Core), so that the settings program's relay side writes the same format
// without linking the page library.

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>
#include <cstdint>
#include <cstring>

struct PeerRecord {
    char magic[4];
    char version[4];
    std::int32_t code;
    std::uint32_t length;
};
static_assert(sizeof(PeerRecord) == 16);

// A head with the right magic and version.
inline bool IsPeerRecord(const PeerRecord& head) {
    return std::memcmp(head.magic, "VXN", 3) == 0 && std::memcmp(head.version, "2.0L", 4) == 0;
}

// A whole record (head and data) of the given kind.
inline QByteArray MakePeerRecord(std::int32_t code, QByteArrayView data) {
    QByteArray out(sizeof(PeerRecord), '\0');
    std::memcpy(out.data(), "VXN", 3);
    std::memcpy(out.data() + 4, "2.0L", 4);
    qToLittleEndian<std::int32_t>(code, out.data() + 8);
    qToLittleEndian<std::uint32_t>(std::uint32_t(data.size()), out.data() + 12);
    out.append(data.data(), data.size());
    return out;
}
