/*
 * Delivers one record over a Unix stream socket and brings back a one-byte answer.
 * ConnectRegistration yields the connection, SendRecord uses it, and both make non-blocking calls
 * and turn to WaitReady when the socket is not ready. Deadlines are absolute points on the steady
 * clock, so retries and interrupted waits draw on the same budget instead of starting it anew. The
 * process-wide time limit is only stored here; the functions go by the deadline they are given.
 */
#include "sender.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "record_reader.h"
#include "trace.h"

namespace corvane {

namespace {

// Relaxed order is enough for this number: it stands alone and publishes no other data.
std::atomic<long long> g_timeLimitMs{3000};

// Without a descriptor of its own, an abort signal is looked at in turns of this length.
constexpr int kAbortPollMs = 20;

}  // namespace

bool WaitReady(int fd, short events, Clock::time_point deadline, const AbortSignal* abort) {
    for (;;) {
        // Looked at before each poll, so a raised abort wins even when fd is already ready.
        if (abort && abort->Raised()) return false;
        // poll skips an entry with a negative descriptor, so without an abort descriptor only fd
        // is watched.
        pollfd p[2] = {{fd, events, 0}, {abort ? abort->Fd() : -1, POLLIN, 0}};
        int ms = RemainingMs(deadline);
        if (abort && abort->Fd() < 0) ms = std::min(ms, kAbortPollMs);
        const int r = ::poll(p, 2, ms);
        if (r > 0 && p[1].revents != 0) return false;
        // Also reached on POLLERR or POLLHUP, which poll reports unasked; the caller's next call
        // on fd then meets the error.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        // A result of 0 may only mean that one short abort turn ended, so the deadline decides
        // whether to go round again.
        if (r == 0 && RemainingMs(deadline) == 0) return false;
    }
}

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The upper bound, about 12 days, keeps a far deadline inside int.
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

std::chrono::milliseconds DeliveryTimeLimit() {
    return std::chrono::milliseconds(g_timeLimitMs.load(std::memory_order_relaxed));
}

void SetDeliveryTimeLimit(std::chrono::milliseconds limit) {
    g_timeLimitMs.store(limit.count(), std::memory_order_relaxed);
}

HRESULT ConnectRegistration(const std::string& path, Clock::time_point deadline, UniqueFd* out,
                            const AbortSignal* abort) {
    sockaddr_un addr{};
    // A path as long as sun_path is refused too, since the copy below needs room for the closing
    // zero.
    if (path.size() >= sizeof addr.sun_path) return E_INVALIDARG;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        platform::Trace(QStringLiteral("IPC: no socket: %1").arg(errno));
        return E_FAIL;
    }
    for (;;) {
        if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
        const int err = errno;
        if (err == EINTR) continue;
        if (err == EAGAIN) {
            // The listener's backlog is full; a Unix socket gives no readiness for this.
            if (RemainingMs(deadline) == 0 || (abort && abort->Raised())) {
                platform::Trace(
                    QStringLiteral("IPC: connect timed out: %1").arg(QString::fromStdString(path)));
                return E_FAIL;
            }
            // Naps of at most 5 ms, cut to the time left so that the last one does not overrun the
            // deadline.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(5, RemainingMs(deadline))));
            continue;
        }
        if (err == EINPROGRESS) {
            int soErr = 0;
            socklen_t len = sizeof soErr;
            // Writability only says that the attempt has ended; SO_ERROR tells whether it
            // succeeded.
            if (!WaitReady(fd.Get(), POLLOUT, deadline, abort) ||
                ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soErr, &len) != 0 || soErr != 0) {
                return E_FAIL;
            }
            break;
        }
        return E_FAIL;  // ENOENT, ECONNREFUSED (a dead owner's file), ENOTSOCK, ...
    }
    *out = std::move(fd);
    return S_OK;
}

int SendRecord(int fd, uint8_t kind, const QByteArray& payload, Clock::time_point deadline,
               const AbortSignal* abort) {
    if (static_cast<uint64_t>(payload.size()) > kMaxRecordLength) return -1;
    const auto header = EncodeRecordHeader(kind, static_cast<uint32_t>(payload.size()));
    std::size_t headerLeft = header.size();
    std::size_t payloadLeft = static_cast<std::size_t>(payload.size());
    // A stream socket may take only part of the data, so each turn offers what is left of header
    // and payload.
    while (headerLeft + payloadLeft > 0) {
        iovec iov[2];
        int count = 0;
        if (headerLeft > 0) {
            iov[count++] = {const_cast<uint8_t*>(header.data() + header.size() - headerLeft),
                            headerLeft};
        }
        if (payloadLeft > 0) {
            iov[count++] = {const_cast<char*>(payload.constData() + payload.size() - payloadLeft),
                            payloadLeft};
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = count;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN || !WaitReady(fd, POLLOUT, deadline, abort)) return -1;
            continue;
        }
        // Sent bytes count against the header first: with 5 header bytes left and 8 sent, 5 come
        // off the header and 3 off the payload.
        std::size_t n = static_cast<std::size_t>(sent);
        const std::size_t fromHeader = std::min(n, headerLeft);
        headerLeft -= fromHeader;
        payloadLeft -= n - fromHeader;
    }
    // The answer is awaited under the same deadline, so a slow send leaves less time for it.
    for (;;) {
        uint8_t answer = 0;
        const ssize_t got = ::recv(fd, &answer, 1, MSG_DONTWAIT);
        if (got == 1) return answer;
        if (got == 0) return -1;  // closed without an answer
        if (errno == EINTR) continue;
        if (errno != EAGAIN || !WaitReady(fd, POLLIN, deadline, abort)) return -1;
    }
}

}  // namespace corvane
