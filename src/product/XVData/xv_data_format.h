#pragma once
// The data file: the four bytes "XVD1", then records, each a little-endian u32 item, u32 index,
// u32 size and size bytes. A later record of the same item and index replaces an earlier one.
// The reader is bounded: a record's size is checked against the bytes left before anything is
// copied, so a hostile size never allocates more than the file holds.
//
// Pure functions: safe to call from any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace xvdata {

inline constexpr char kMagic[4] = {'X', 'V', 'D', '1'};
inline constexpr int kRecordHeadBytes = 12;
// Files and contents past this size are refused: no settings file comes near it.
inline constexpr std::int64_t kMaxFileBytes = 64 * 1024 * 1024;

using Key = std::pair<std::uint32_t, std::uint32_t>;  // item, index
using Records = std::map<Key, QByteArray>;

// The records of a data file; nullopt (and a reason in *error) when the bytes are not one: no
// magic, a record head or its data cut short, or more than kMaxFileBytes.
std::optional<Records> Parse(QByteArrayView bytes, QString* error = nullptr);

// The file's bytes: the magic, then one record per key in key order.
QByteArray Serialize(const Records& records);

// The size Serialize gives, without making it.
std::int64_t SerializedSize(const Records& records);

}  // namespace xvdata
