#pragma once
// The byte packets of remote editing: the header in front of every packet to the edited
// client, the records that travel in their payloads, and the record ring that keeps the data of
// the latest records received. Qt Core only. Free functions: any thread; RecordRing: the UI
// thread only.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "peer_record.h"

namespace xvui {

// The header: five NUL-terminated UTF-16LE fields at fixed offsets, then the payload.
struct EnvelopeHeader {
    static constexpr int kCommand = 0;
    static constexpr int kSourceMachine = 42;
    static constexpr int kSourceApp = 104;
    static constexpr int kTargetMachine = 136;
    static constexpr int kTargetApp = 198;
    static constexpr int kSize = 230;
    // The longest text of each field, in header order (its terminator takes one more unit).
    static constexpr std::array<int, 5> kOffsets = {kCommand, kSourceMachine, kSourceApp,
                                                    kTargetMachine, kTargetApp};
    static constexpr std::array<int, 5> kMaxChars = {20, 30, 15, 30, 15};
};

// The header and payload of a packet from "xvui_s" to the client's "xvui_c", or nothing when
// a text does not fit its field (a client name of more than 30 characters).
std::optional<QByteArray> BuildEnvelopePacket(const QString& clientName, QByteArrayView payload);

// The payload of a received packet: its bytes behind the header, or nothing for a packet
// shorter than the header.
std::optional<QByteArrayView> PayloadOf(QByteArrayView packet);

// A record: 16 bytes of head ("VXN" and a byte not examined, "2.0L", code, data length; little
// endian) and its data.
inline constexpr int kRecordHeadSize = 16;
inline constexpr std::int32_t kWinVerCode = 2025;

// The head of a record; the caller guarantees 16 bytes at `record`.
struct RecordHead {
    std::array<char, kRecordHeadSize> bytes;
    bool valid;  // magic and version right
    std::int32_t code;
    std::uint32_t length;
};
RecordHead ReadRecordHead(const char* record);

// The request for the client's Windows version: code 2025, "REQ_WINVER" in UTF-16 with NUL.
QByteArray WinVerRequestRecord();

// Calls visit for each record of payload from offset 0 on, while a whole head remains and the
// record's data ends inside the payload; a record that visit rejects does not stop the walk.
void WalkRecords(QByteArrayView payload, const std::function<void(const char* record)>& visit);

// The data of the latest records received. The slot after the one just filled is emptied, so
// the data of the latest 99 records stays valid while pages look at it.
class RecordRing {
public:
    static constexpr int kSlots = 100;

    enum class Outcome {
        Rejected,  // bad head, or no memory for the data
        Kept,      // nothing for the pages (an empty record or the Windows-version answer)
        ForPages,  // its head and data go to every page
    };
    struct Result {
        Outcome outcome;
        RecordHead head;
        const char* data;  // the kept copy of the data (ForPages and kept code 2025), else null
    };

    // Takes the record at `record`, whose head and data the caller has checked to be there.
    Result Take(const char* record);

    int Index() const { return m_index; }
    // The data kept in slot i; null (isNull) when the slot is empty.
    const QByteArray& Slot(int i) const { return m_slots[i]; }

private:
    int m_index = 0;
    std::array<QByteArray, kSlots> m_slots;
};

}  // namespace xvui
