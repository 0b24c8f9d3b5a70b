#pragma once
// A kept connection to one registration. A run of values goes out as records written back to
// back, and their answers are read after them, so a busy sender pays one round trip per run
// instead of a connect and a round trip per value.
//
// The connection follows the name: before each run the socket file is looked at again, and a
// file that is gone or is another one (a newer registration took the name) means a new
// connection. Threads: one thread at a time per channel.

#include <sys/types.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "corvane_fd.h"
#include "variant.h"

namespace corvane {

enum class RunOutcome : uint8_t {
    kDelivered,
    kFailed,        // not delivered: refused, unanswered, or a value no record can carry
    kUnregistered,  // nobody could be reached under the name
};

class Channel {
public:
    // Records written before their answers are read: at most this many, and about this many
    // payload bytes (a larger single record goes alone).
    static constexpr std::size_t kMaxRoundRecords = 256;
    static constexpr std::size_t kMaxRoundBytes = 1024 * 1024;

    explicit Channel(QString displayName);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Delivers values in order; outcomes (same size) receives what became of each, from its
    // own answer. The whole run, connect included, has one time limit, DeliveryTimeLimit().
    // When answers stop coming (the receiver closed or went quiet), every record still
    // unanswered counts as failed and the connection is dropped. A record is never sent twice:
    // only a run of which nothing was written is sent again, once, on a new connection, when
    // the kept one turns out to be closed by its receiver. Once *stop is nonzero no further
    // round of records is begun (the rest count as failed); a round begun ends within the
    // limit. Returns true when the run ran out of its time: the receiver is not keeping up.
    bool Deliver(std::span<const Variant* const> values, std::span<RunOutcome> outcomes,
                 const std::atomic<int>* stop = nullptr);

    void Close();
    bool Connected() const { return m_fd.Valid(); }
    const QString& DisplayName() const { return m_displayName; }

private:
    struct Pending;
    enum class RoundEnd { kAnswered, kClosedBeforeWrite, kBroken, kTimedOut };

    bool Connect(const std::string& path, std::chrono::steady_clock::time_point deadline);
    bool StillCurrent(const std::string& path) const;
    RoundEnd Round(std::span<const Pending> records, std::span<RunOutcome> outcomes,
                   std::chrono::steady_clock::time_point deadline);

    QString m_displayName;
    UniqueFd m_fd;
    std::string m_path;  // what m_fd was connected to, and that file's identity then
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

}  // namespace corvane
