#include "channel.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <vector>

#include "corvane_folder.h"
#include "record_reader.h"
#include "sender.h"

namespace corvane {

struct Channel::Pending {
    std::size_t index = 0;  // in the run's values
    std::array<uint8_t, kRecordHeaderBytes> header{};
    QByteArray payload;
};

namespace {

// The record a value travels as; false for a value none can carry.
bool Encode(const Variant& value, std::array<uint8_t, kRecordHeaderBytes>* header,
            QByteArray* payload) {
    uint8_t kind = 0;
    if (!EncodeRecord(value, &kind, payload)) return false;
    *header = EncodeRecordHeader(kind, static_cast<uint32_t>(payload->size()));
    return true;
}

// True when the receiver closed the connection or sent something no record asked for; either
// way the connection is of no more use.
bool PeerGone(int fd) {
    for (;;) {
        uint8_t byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        return !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

}  // namespace

Channel::Channel(QString displayName) : m_displayName(std::move(displayName)) {}

void Channel::Close() {
    m_fd.Reset();
    m_path.clear();
}

bool Channel::Connect(const std::string& path, Clock::time_point deadline) {
    Close();
    // The identity is taken before the connect: a replacement between the two then shows as
    // a mismatch at the next run rather than going unseen.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    UniqueFd fd;
    if (FAILED(ConnectRegistration(path, deadline, &fd))) return false;
    m_fd = std::move(fd);
    m_path = path;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    return true;
}

bool Channel::StillCurrent(const std::string& path) const {
    if (path != m_path) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_dev != m_dev || st.st_ino != m_ino) return false;
    return !PeerGone(m_fd.Get());
}

bool Channel::Deliver(std::span<const Variant* const> values, std::span<RunOutcome> outcomes,
                      const std::atomic<int>* stop) {
    std::fill(outcomes.begin(), outcomes.end(), RunOutcome::kFailed);
    if (values.empty()) return false;
    // One limit for the whole run: a receiver that takes each round slowly cannot hold the
    // sender for a limit per round.
    const auto deadline = Clock::now() + DeliveryTimeLimit();
    const auto stopped = [stop] { return stop != nullptr && stop->load() != 0; };
    try {
        // A kept connection still to the file at its path needs no new look at the folder.
        if (m_fd.Valid() && !StillCurrent(m_path)) Close();
        std::string path = m_path;
        if (!m_fd.Valid()) {
            std::string folder;
            if (FAILED(OpenFolder(/*create=*/false, &folder)) ||
                FAILED(SocketPath(folder, m_displayName, &path))) {
                std::fill(outcomes.begin(), outcomes.end(), RunOutcome::kUnregistered);
                return false;
            }
            if (!Connect(path, deadline)) {
                std::fill(outcomes.begin(), outcomes.end(), RunOutcome::kUnregistered);
                return Clock::now() >= deadline;  // a listener that never accepts
            }
        }

        std::vector<Pending> records;
        records.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            Pending p;
            p.index = i;
            if (values[i] && Encode(*values[i], &p.header, &p.payload)) {
                records.push_back(std::move(p));
            }
        }

        bool reconnected = false;
        std::size_t at = 0;
        while (at < records.size()) {
            if (stopped()) return false;  // the rest stay failed
            std::size_t end = at;
            std::size_t bytes = 0;
            while (
                end < records.size() && end - at < kMaxRoundRecords &&
                (end == at || bytes + std::size_t(records[end].payload.size()) <= kMaxRoundBytes)) {
                bytes += std::size_t(records[end].payload.size());
                ++end;
            }
            const RoundEnd result =
                Round(std::span<const Pending>(records).subspan(at, end - at), outcomes, deadline);
            if (result == RoundEnd::kAnswered) {
                at = end;
                continue;
            }
            Close();
            if (result == RoundEnd::kClosedBeforeWrite && !reconnected) {
                // Nothing of these records reached the old connection: sending them again
                // cannot deliver any of them twice.
                reconnected = true;
                if (Connect(path, deadline)) continue;
                for (std::size_t k = at; k < records.size(); ++k) {
                    outcomes[records[k].index] = RunOutcome::kUnregistered;
                }
                return Clock::now() >= deadline;
            }
            return result == RoundEnd::kTimedOut;  // the rest stays failed
        }
        return false;
    } catch (...) {
        Close();  // what was written of the run is unknown
        throw;
    }
}

Channel::RoundEnd Channel::Round(std::span<const Pending> records, std::span<RunOutcome> outcomes,
                                 Clock::time_point deadline) {
    std::vector<iovec> iov;
    iov.reserve(records.size() * 2);
    for (const Pending& p : records) {
        iov.push_back({const_cast<uint8_t*>(p.header.data()), p.header.size()});
        if (!p.payload.isEmpty()) {
            iov.push_back(
                {const_cast<char*>(p.payload.constData()), std::size_t(p.payload.size())});
        }
    }
    const int fd = m_fd.Get();
    std::size_t iovAt = 0;
    bool wroteAny = false;
    bool writeFailed = false;
    std::size_t answered = 0;
    std::array<uint8_t, kMaxRoundRecords> answers{};
    while (answered < records.size()) {
        bool progress = false;
        while (iovAt < iov.size() && !writeFailed) {
            msghdr msg{};
            msg.msg_iov = iov.data() + iovAt;
            msg.msg_iovlen = std::min<std::size_t>(iov.size() - iovAt, IOV_MAX);
            const ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (!wroteAny && (errno == EPIPE || errno == ECONNRESET)) {
                    return RoundEnd::kClosedBeforeWrite;
                }
                writeFailed = true;  // answers to what went out whole may still come
                break;
            }
            wroteAny = true;
            progress = true;
            std::size_t n = std::size_t(sent);
            while (n > 0) {
                iovec& v = iov[iovAt];
                const std::size_t part = std::min(n, v.iov_len);
                v.iov_base = static_cast<char*>(v.iov_base) + part;
                v.iov_len -= part;
                n -= part;
                if (v.iov_len == 0) ++iovAt;
            }
        }

        const ssize_t got = ::recv(
            fd, answers.data(), std::min(answers.size(), records.size() - answered), MSG_DONTWAIT);
        if (got > 0) {
            // Each record has its own answer; a refusal leaves the stream in step (after the
            // refusals that end it, the receiver closes, and the rest fail below).
            for (ssize_t i = 0; i < got; ++i) {
                if (answers[std::size_t(i)] == kAnswerHanded) {
                    outcomes[records[answered].index] = RunOutcome::kDelivered;
                }
                ++answered;
            }
            progress = true;
        } else if (got == 0) {
            return RoundEnd::kBroken;  // closed before answering everything
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return RoundEnd::kBroken;
        }
        if (answered == records.size()) break;
        // A receiver that trickles cannot hold the sender past the limit either.
        if (Clock::now() >= deadline) return RoundEnd::kTimedOut;

        if (progress) continue;
        const bool wantWrite = iovAt < iov.size() && !writeFailed;
        pollfd p{fd, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready == 0) return RoundEnd::kTimedOut;
        if (ready < 0 && errno != EINTR) return RoundEnd::kBroken;
    }
    return RoundEnd::kAnswered;
}

}  // namespace corvane
