#pragma once
// Helpers for tests of the IPC component and its clients: one QCoreApplication for the test
// program, a window that collects what it receives, and an outside application that speaks
// the transport by hand (its bytes are built and read here, not by the component's code).

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane_fd.h"
#include "corvane_message.h"
#include "event_wait.h"
#include "variant.h"

namespace ipc_test {

using corvane::UniqueFd;

inline void EnsureQtApp() {
    static int argc = 1;
    static char name[] = "ipc_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    (void)app;
}

using ::WaitUntil;

// How long the raw helpers below wait by default: only a bound for a failure, generous for a
// loaded machine running a sanitizer build.
inline constexpr int kDefaultWaitMs = 30000;

// A registered window: keeps a copy of every value it receives, and the thread it ran on.
class Inbox : public QObject {
public:
    std::vector<Variant> values;
    std::vector<QThread*> threads;

protected:
    bool event(QEvent* e) override {
        if (e->type() != static_cast<QEvent::Type>(g_uCorvaneMessage)) return QObject::event(e);
        values.push_back(static_cast<CorvaneMessageEvent*>(e)->Value());
        threads.push_back(QThread::currentThread());
        return true;
    }
};

inline QByteArray Utf16Le(const QString& text) {
    QByteArray b;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        b.append(char(u & 0xFF));
        b.append(char(u >> 8));
    }
    return b;
}

// One record as the transport defines it.
inline QByteArray RawRecord(uint8_t kind, const QByteArray& payload, int64_t length = -1) {
    const uint32_t n = length < 0 ? uint32_t(payload.size()) : uint32_t(length);
    QByteArray b;
    b.append(char(kind));
    for (int i = 0; i < 4; ++i) b.append(char((n >> (8 * i)) & 0xFF));
    return b + payload;
}

inline std::string SocketPath(const QString& folder, const QString& name) {
    return (folder + "**Corvane**" + name).toStdString();
}

inline bool WaitFd(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, ms) > 0;
}

inline bool SendAll(int fd, const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + at, std::size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += n;
    }
    return true;
}

// Reads exactly n bytes, or fewer when the peer closes or ms pass.
inline QByteArray ReadBytes(int fd, qsizetype n, int ms = kDefaultWaitMs) {
    QByteArray b;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (b.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !WaitFd(fd, POLLIN, int(left))) break;
        char buf[65536];
        const ssize_t got = ::recv(fd, buf, std::min<qsizetype>(sizeof buf, n - b.size()), 0);
        if (got <= 0) break;
        b.append(buf, got);
    }
    return b;
}

struct RawRecordRead {
    uint8_t kind;
    QByteArray payload;
};

inline std::optional<RawRecordRead> ReadRawRecord(int fd, int ms = kDefaultWaitMs) {
    const QByteArray h = ReadBytes(fd, 5, ms);
    if (h.size() != 5) return std::nullopt;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(h[1 + i])) << (8 * i);
    const QByteArray payload = ReadBytes(fd, n, ms);
    if (payload.size() != qsizetype(n)) return std::nullopt;
    return RawRecordRead{uint8_t(h[0]), payload};
}

// True when the peer closes the connection within ms (unread data is discarded).
inline bool WaitClosed(int fd, int ms = kDefaultWaitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (std::chrono::steady_clock::now() < until) {
        if (!WaitFd(fd, POLLIN, 50)) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
    return false;
}

inline UniqueFd RawConnect(const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

// A registration served by hand, as an application outside this system would: a listening
// socket at path, removed again at the end.
class RawRegistration {
public:
    explicit RawRegistration(std::string path, int backlog = 16) : m_path(std::move(path)) {
        m_fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
        ::unlink(m_path.c_str());
        m_ok = ::bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               ::listen(m_fd.Get(), backlog) == 0;
    }
    ~RawRegistration() { ::unlink(m_path.c_str()); }
    bool Ok() const { return m_ok; }
    int Fd() const { return m_fd.Get(); }
    // The next connection, or an invalid one when none comes within ms.
    UniqueFd Accept(int ms = kDefaultWaitMs) {
        if (!WaitFd(m_fd.Get(), POLLIN, ms)) return {};
        return UniqueFd(::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
    // True when a connection is waiting to be accepted.
    bool Pending() { return WaitFd(m_fd.Get(), POLLIN, 0); }

private:
    std::string m_path;
    UniqueFd m_fd;
    bool m_ok = false;
};

// Receivers that stop taking part at some point, and the size of each record sent to them
// (large enough to fill the socket when nobody reads).
struct QuietReceiverCase {
    const char* what;
    qsizetype bytes;
    bool accept;
    bool read;
};
inline constexpr QuietReceiverCase kQuietReceivers[] = {
    {"never accepts", 16, false, false},
    {"accepts, never reads", 8 * 1024 * 1024, true, false},
    {"reads, never answers", 4096, true, true},
};

// Serves `registration` as c says until stop is set; run it on a thread of its own.
inline void ServeQuietly(RawRegistration& registration, const QuietReceiverCase& c,
                         const std::atomic<bool>& stop) {
    if (!c.accept) return;
    UniqueFd fd;
    while (!stop && !fd.Valid()) fd = registration.Accept(50);
    while (!stop && c.read) ReadBytes(fd.Get(), 1 << 20, 50);
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A receiver that reads every record at once but answers each only answerAfterMs after it
// arrived (an application whose window is busy), connection after connection, until stop is
// set. *records counts the records read, *bytes their payload bytes.
inline void ServeSlowly(RawRegistration& registration, int answerAfterMs,
                        const std::atomic<bool>& stop, std::atomic<int>* records,
                        std::atomic<long long>* bytes = nullptr) {
    using Clock = std::chrono::steady_clock;
    while (!stop) {
        UniqueFd fd = registration.Accept(50);
        if (!fd.Valid()) continue;
        QByteArray buffer;
        std::deque<Clock::time_point> due;
        bool open = true;
        while (!stop && (open || !due.empty())) {
            int waitMs = 20;
            if (!due.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      due.front() - Clock::now())
                                      .count();
                waitMs = int(std::clamp<long long>(left, 0, 20));
            }
            if (open && WaitFd(fd.Get(), POLLIN, waitMs)) {
                char chunk[65536];
                const ssize_t n = ::recv(fd.Get(), chunk, sizeof chunk, 0);
                if (n <= 0) {
                    open = false;
                    due.clear();  // nobody to answer
                } else {
                    buffer.append(chunk, n);
                }
            } else if (!open) {
                break;
            }
            for (;;) {
                if (buffer.size() < 5) break;
                uint32_t n = 0;
                for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(buffer[1 + i])) << (8 * i);
                if (buffer.size() < 5 + qsizetype(n)) break;
                buffer.remove(0, 5 + qsizetype(n));
                ++*records;
                if (bytes) *bytes += n;
                due.push_back(Clock::now() + std::chrono::milliseconds(answerAfterMs));
            }
            while (!due.empty() && due.front() <= Clock::now()) {
                due.pop_front();
                if (!SendAll(fd.Get(), QByteArray(1, '\0'))) {
                    open = false;
                    due.clear();
                }
            }
        }
    }
}

// An application that registers at path and answers slowly there (ServeSlowly) on a thread of
// its own until Stop or its end. `records` counts the records it read.
class SlowApplication {
public:
    SlowApplication(std::string path, int answerAfterMs) : m_registration(std::move(path)) {
        if (m_registration.Ok()) {
            m_thread = std::thread([this, answerAfterMs] {
                ServeSlowly(m_registration, answerAfterMs, m_stop, &records);
            });
        }
    }
    ~SlowApplication() { Stop(); }
    SlowApplication(const SlowApplication&) = delete;
    SlowApplication& operator=(const SlowApplication&) = delete;

    bool Ok() const { return m_registration.Ok(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    std::atomic<int> records{0};

private:
    RawRegistration m_registration;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace ipc_test
