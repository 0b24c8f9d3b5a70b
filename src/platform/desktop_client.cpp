/*
 * Asks a set of processes for one answer each, on the calling thread, with a single poll loop over
 * their Unix sockets. Each peer is an Exchange that moves from connecting through sending and
 * receiving to done; the helpers advance its state, and the loop in ExchangeMany picks the poll
 * events from that state. A failure at any step ends that peer's exchange with an empty reply and
 * leaves the others running. PeerPids supplies the pids from the socket names in the folder.
 * Nothing is kept between calls, so threads can ask at the same time.
 */
#include "desktop_client.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "trace.h"
#include "unique_fd.h"

namespace platform::desktop {

namespace {

// A Unix socket with a full backlog refuses with EAGAIN and gives no readiness for a retry.
constexpr int kConnectRetryMs = 5;

// One peer's progress. The loop keeps pointers to these while it polls, so their vector must not
// be resized then. reply stays empty unless a whole reply has arrived.
struct Exchange {
    enum class State { kConnect, kConnecting, kSending, kReceiving, kDone };
    int64_t pid = 0;
    std::string path;
    UniqueFd fd;
    State state = State::kConnect;
    qsizetype sent = 0;
    QByteArray in;
    std::optional<wire::Reply> reply;
};

// Takes only the spelling ExchangeMany builds: "4021.sock" gives 4021, while "042.sock" and
// "0.sock" are refused. At most ten digits are read, so the sum cannot overflow before it is
// compared with INT_MAX.
std::optional<int64_t> PidOfSocketName(const char* name) {
    const std::size_t n = std::strlen(name);
    constexpr std::size_t kSuffix = 5;  // ".sock"
    if (n <= kSuffix || n > kSuffix + 10 || std::strcmp(name + n - kSuffix, ".sock") != 0) {
        return std::nullopt;
    }
    if (name[0] < '1' || name[0] > '9') return std::nullopt;
    int64_t pid = 0;
    for (std::size_t i = 0; i < n - kSuffix; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        pid = pid * 10 + (name[i] - '0');
    }
    if (pid > INT_MAX) return std::nullopt;
    return pid;
}

// Leaves reply as it is: ReceiveSome fills it before coming here, the other routes leave it empty.
void Finish(Exchange& e) {
    e.state = Exchange::State::kDone;
    e.fd.Reset();
}

// Signal 0 delivers nothing and only tests whether the pid exists. Only ESRCH proves the owner
// dead; after any other outcome the socket file stays.
void RemoveIfDead(const Exchange& e) {
    if (::kill(pid_t(e.pid), 0) != 0 && errno == ESRCH) {
        Trace(QStringLiteral("desktop: removing the socket of dead process %1").arg(e.pid));
        ::unlink(e.path.c_str());
    }
}

void Connected(Exchange& e) {
    // The folder is private, yet the answer must come from that very process of this user.
    ucred cred{};
    // Checked before the first byte goes out, so a listener with another pid or user never sees
    // the request.
    socklen_t len = sizeof cred;
    if (::getsockopt(e.fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::geteuid() || cred.pid != e.pid) {
        Finish(e);
        return;
    }
    e.state = Exchange::State::kSending;
}

// May run several times for one exchange: on EAGAIN the state stays kConnect and the next round
// tries again with the same socket. The path must leave room for its terminating zero, which the
// copy includes.
void TryConnect(Exchange& e) {
    sockaddr_un addr{};
    if (e.path.size() >= sizeof addr.sun_path) return Finish(e);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, e.path.c_str(), e.path.size() + 1);
    if (!e.fd.Valid())
        e.fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!e.fd.Valid()) return Finish(e);
    for (;;) {
        if (::connect(e.fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            return Connected(e);
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return;  // retried shortly
        if (errno == EINPROGRESS) {
            e.state = Exchange::State::kConnecting;
            return;
        }
        if (errno == ECONNREFUSED) RemoveIfDead(e);
        return Finish(e);
    }
}

void SendSome(Exchange& e, const QByteArray& request) {
    while (e.sent < request.size()) {
        // MSG_NOSIGNAL turns a peer's early close into an error here; otherwise SIGPIPE would by
        // default end this process.
        const ssize_t n = ::send(e.fd.Get(), request.constData() + e.sent,
                                 std::size_t(request.size() - e.sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            e.sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // With EAGAIN the state stays kSending, and e.sent marks where to go on once the
            // socket is writable.
            if (n == 0 || errno != EAGAIN) Finish(e);
            return;
        }
    }
    e.state = Exchange::State::kReceiving;
}

// Collects the length and the body, 4 + 9 = 13 bytes, across as many reads as it takes. Each read
// asks only for what is missing (after 5 bytes, for 8), so buf cannot overflow.
void ReceiveSome(Exchange& e) {
    constexpr qsizetype kWhole = wire::kLengthBytes + wire::kReplyBodyBytes;
    for (;;) {
        char buf[kWhole];
        const ssize_t n = ::recv(e.fd.Get(), buf, std::size_t(kWhole - e.in.size()), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) return Finish(e);
        e.in.append(buf, n);
        // The length is judged as soon as its bytes are there, so a wrong one ends the exchange
        // without waiting for more.
        if (e.in.size() >= wire::kLengthBytes &&
            wire::ReadU32(e.in.constData()) != uint32_t(wire::kReplyBodyBytes)) {
            return Finish(e);
        }
        if (e.in.size() == kWhole) {
            e.reply = wire::DecodeReply(e.in.mid(wire::kLengthBytes));
            return Finish(e);
        }
    }
}

}  // namespace

std::vector<int64_t> PeerPids(const QString& folder) {
    std::vector<int64_t> pids;
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir) return pids;
    while (const dirent* d = ::readdir(dir)) {
        const std::optional<int64_t> pid = PidOfSocketName(d->d_name);
        if (!pid || *pid == ::getpid()) continue;
        struct stat st {};
        const std::string path = native.toStdString() + '/' + d->d_name;
        // lstat does not follow links, so a symbolic link with a fitting name is left out.
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid()) {
            pids.push_back(*pid);
        }
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<std::optional<wire::Reply>> ExchangeMany(
    const QString& folder, const std::vector<int64_t>& pids, const QByteArray& request,
    Clock::time_point deadline, const WhileWaiting& whileWaiting, int giveUpFd) {
    const std::string base = QFile::encodeName(folder).toStdString() + '/';
    std::vector<Exchange> exchanges(pids.size());
    for (std::size_t i = 0; i < pids.size(); ++i) {
        exchanges[i].pid = pids[i];
        exchanges[i].path = base + std::to_string(pids[i]) + ".sock";
    }
    // Cleared exchanges end the loop at once; the resize at the end still gives each pid its
    // nullopt.
    if (request.isEmpty()) exchanges.clear();  // too large to send
    if (giveUpFd >= 0) {
        pollfd given{giveUpFd, POLLIN, 0};
        // Looked at once before the loop, because the first round connects and sends before it
        // polls.
        if (::poll(&given, 1, 0) > 0) exchanges.clear();
    }

    std::vector<pollfd> fds;
    std::vector<Exchange*> polled;
    for (;;) {
        fds.clear();
        polled.clear();
        bool retry = false;
        for (Exchange& e : exchanges) {
            // A connection made at once goes on to send in the same round.
            if (e.state == Exchange::State::kConnect) TryConnect(e);
            if (e.state == Exchange::State::kSending) SendSome(e, request);
            short events = 0;
            switch (e.state) {
                case Exchange::State::kConnect:
                    retry = true;
                    continue;
                case Exchange::State::kConnecting:
                case Exchange::State::kSending:
                    events = POLLOUT;
                    break;
                case Exchange::State::kReceiving:
                    events = POLLIN;
                    break;
                case Exchange::State::kDone:
                    continue;
            }
            fds.push_back({e.fd.Get(), events, 0});
            polled.push_back(&e);
        }
        if (polled.empty() && !retry) break;
        // Rounded up: 0.3 ms left becomes a wait of 1 ms, where rounding down would give up early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        int timeout = int(std::min<long long>(left.count(), INT_MAX));
        if (retry) timeout = std::min(timeout, kConnectRetryMs);
        // fds[i] belongs to polled[i]; the extra descriptors follow. With two peers and both
        // extras, served is 2 and given is 3.
        const std::size_t served = fds.size();
        if (whileWaiting.fd >= 0) fds.push_back({whileWaiting.fd, POLLIN, 0});
        const std::size_t given = fds.size();
        if (giveUpFd >= 0) fds.push_back({giveUpFd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (giveUpFd >= 0 && (fds[given].revents & POLLIN)) break;
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Exchange& e = *polled[i];
            if (fds[i].revents == 0) continue;
            if (e.state == Exchange::State::kConnecting) {
                int err = 0;
                socklen_t len = sizeof err;
                // Writability only says that the connect has ended; SO_ERROR says how.
                if (::getsockopt(e.fd.Get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
                    if (err == ECONNREFUSED) RemoveIfDead(e);
                    Finish(e);
                } else {
                    Connected(e);
                }
            } else if (e.state == Exchange::State::kReceiving) {
                ReceiveSome(e);
            } else if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                Finish(e);
            }
        }
        // Lets this thread carry out requests sent to it while it waits, so two processes that
        // send to each other do not block each other until the deadline.
        if (whileWaiting.fd >= 0 && (fds[served].revents & POLLIN)) whileWaiting.run();
    }

    std::vector<std::optional<wire::Reply>> replies;
    for (const Exchange& e : exchanges) replies.push_back(e.reply);
    replies.resize(pids.size());
    return replies;
}

}  // namespace platform::desktop
