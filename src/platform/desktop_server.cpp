/*
 * Serves requests on a Unix stream socket from one thread that polls a wake eventfd, the listening
 * socket and the open connections. Each connection goes from reading to waiting to writing: its
 * bytes are gathered, decoded and given to the handler, whose reply is written at once or comes
 * later through Complete. Connections belong to the serving thread alone, so a late reply finds
 * its own by token; other threads hand over only the stop flag and the completed replies, under
 * the mutex, and then write to the eventfd to end the poll.
 */
#include "desktop_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "trace.h"

namespace platform::desktop {

namespace {

using std::chrono::milliseconds;

// The whole request must arrive within this; a sender writes it at once.
constexpr milliseconds kReadLimit{10000};
constexpr milliseconds kWriteLimit{5000};
// The longest a request waits for the UI thread, whatever the sender asked for.
constexpr milliseconds kMaxWait{120000};
constexpr std::size_t kMaxConnections = 32;
constexpr std::size_t kReadChunk = 64 * 1024;

// The path must leave room for its terminating null: with Linux's 108-byte sun_path, 107 bytes fit
// and 108 are refused, with addr left untouched.
bool MakeAddress(const std::string& path, sockaddr_un* addr) {
    if (path.size() >= sizeof addr->sun_path) return false;
    *addr = {};
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

QString ExeOf(int64_t pid) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return ec ? QString() : QFile::decodeName(exe.c_str());
}

// Lives in Run's vector. Setting drop only marks it: the erase waits until the poll results have
// been handled, since those are matched to connections by index.
struct Connection {
    enum class State { kReading, kWaiting, kWriting };
    UniqueFd fd;
    uint64_t token = 0;
    Caller caller;
    State state = State::kReading;
    QByteArray in;
    QByteArray out;
    qsizetype outAt = 0;
    Clock::time_point deadline;
    bool drop = false;
};

// Reads what is there of the request; true once it is complete. Marks the connection dropped
// on end of stream, error, or a length outside the bounds.
bool ReadSome(Connection& c) {
    char buf[kReadChunk];
    for (;;) {
        // Asks for the length prefix first, then for exactly the rest, so nothing past the request
        // is consumed. With a length of 25 and 10 bytes in hand, want is first 4 - 10 = -6, then 4
        // + 25 - 10 = 19.
        qsizetype want = wire::kLengthBytes - c.in.size();
        if (want <= 0) {
            const uint32_t length = wire::ReadU32(c.in.constData());
            if (length < uint32_t(wire::kHeaderBytes) || length > wire::kMaxBody) {
                c.drop = true;
                return false;
            }
            want = wire::kLengthBytes + qsizetype(length) - c.in.size();
            if (want == 0) return true;
        }
        const ssize_t n =
            ::recv(c.fd.Get(), buf, std::min<std::size_t>(sizeof buf, want), MSG_DONTWAIT);
        if (n > 0) {
            c.in.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN keeps the connection: what has arrived stays in c.in and the next POLLIN resumes
        // here.
        if (n == 0 || errno != EAGAIN) c.drop = true;
        return false;
    }
}

void WriteSome(Connection& c) {
    while (c.outAt < c.out.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(c.fd.Get(), c.out.constData() + c.outAt,
                                 std::size_t(c.out.size() - c.outAt), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.outAt += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0 || errno != EAGAIN) c.drop = true;
            return;
        }
    }
    c.drop = true;  // one request per connection: done
}

// Tries the write at once, without waiting for POLLOUT, so c may already be marked dropped on
// return.
void StartWriting(Connection& c, const wire::Reply& reply) {
    c.state = Connection::State::kWriting;
    c.out = wire::Encode(reply);
    c.deadline = Clock::now() + kWriteLimit;
    WriteSome(c);
}

}  // namespace

std::unique_ptr<RequestServer> RequestServer::Start(const QString& path, Handler handler) {
    std::unique_ptr<RequestServer> s(new RequestServer());
    s->m_path = QFile::encodeName(path).toStdString();
    // Bound under a private name and renamed into place once listening, so that the public name
    // never points at a socket that refuses connections (which would read as a dead owner).
    const std::string bindPath =
        s->m_path.substr(0, s->m_path.rfind('/') + 1) + ".bind-" + std::to_string(::getpid());
    sockaddr_un addr{};
    // Both paths are checked, and the order matters: the second call leaves bindPath in addr for
    // the bind below.
    if (!MakeAddress(s->m_path, &addr) || !MakeAddress(bindPath, &addr)) {
        Trace(QStringLiteral("desktop: socket path too long: %1").arg(path));
        return nullptr;
    }
    s->m_listen = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    s->m_wake = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!s->m_listen.Valid() || !s->m_wake.Valid()) return nullptr;
    ::unlink(bindPath.c_str());
    struct stat st {};
    // The mode is set before listen, so no peer can connect before it applies. The rename keeps
    // the inode, so the device and inode taken before it also identify the file at m_path.
    const bool placed =
        ::bind(s->m_listen.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        ::chmod(bindPath.c_str(), 0600) == 0 && ::listen(s->m_listen.Get(), SOMAXCONN) == 0 &&
        ::stat(bindPath.c_str(), &st) == 0 && ::rename(bindPath.c_str(), s->m_path.c_str()) == 0;
    if (!placed) {
        Trace(QStringLiteral("desktop: cannot listen at %1: %2")
                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        ::unlink(bindPath.c_str());
        return nullptr;
    }
    s->m_dev = st.st_dev;
    s->m_ino = st.st_ino;
    s->m_handler = std::move(handler);
    // Started last because Run reads the sockets and the handler without a lock. The raw pointer
    // holds because the destructor joins the thread.
    s->m_thread = std::thread([raw = s.get()] { raw->Run(); });
    return s;
}

RequestServer::~RequestServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    Wake();
    if (m_thread.joinable()) m_thread.join();
    m_listen.Reset();
    struct stat st {};
    // Another process may have renamed its own socket over m_path by now; the device and inode
    // tell whose it is.
    if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino) {
        ::unlink(m_path.c_str());
    }
}

void RequestServer::Complete(uint64_t token, wire::Reply reply) {
    {
        std::lock_guard lock(m_mutex);
        m_completed.emplace_back(token, reply);
    }
    Wake();
}

// The eventfd adds up its writes, so several wakes may end a single poll; Run therefore takes the
// whole queue each time.
void RequestServer::Wake() {
    const uint64_t one = 1;
    if (::write(m_wake.Get(), &one, sizeof one) < 0) {
        Trace(QStringLiteral("desktop: cannot wake the serving thread"));
    }
}

void RequestServer::Run() {
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<pollfd> fds;
    uint64_t nextToken = 1;

    for (;;) {
        auto now = Clock::now();
        auto nearest = Clock::time_point::max();
        fds.clear();
        fds.push_back({m_wake.Get(), POLLIN, 0});
        // At the limit the listener is polled for nothing; a pending peer would otherwise make
        // every poll return at once.
        fds.push_back(
            {m_listen.Get(), short(connections.size() < kMaxConnections ? POLLIN : 0), 0});
        for (const auto& c : connections) {
            short events = 0;
            if (c->state == Connection::State::kReading) events = POLLIN;
            if (c->state == Connection::State::kWriting) events = POLLOUT;
            fds.push_back({c->fd.Get(), events, 0});  // a waiting one still reports a hang-up
            nearest = std::min(nearest, c->deadline);
        }
        int timeout = -1;
        if (nearest != Clock::time_point::max()) {
            // Rounded up: with 0.4 ms left, a timeout of 0 would spin until the deadline, while 1
            // sleeps past it. A passed deadline gives 0, and a wait cut to 60000 only costs an
            // extra round.
            const auto ms = std::chrono::ceil<milliseconds>(nearest - now).count();
            timeout = int(std::clamp<long long>(ms, 0, 60000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            Trace(QStringLiteral("desktop: poll failed: %1").arg(errno));
            std::this_thread::sleep_for(milliseconds(50));
            continue;
        }

        const std::size_t polled = connections.size();
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            if (::read(m_wake.Get(), &count, sizeof count) < 0 && errno != EAGAIN) {
                Trace(QStringLiteral("desktop: cannot read the wake counter"));
            }
            std::vector<std::pair<uint64_t, wire::Reply>> completed;
            bool stopping = false;
            {
                std::lock_guard lock(m_mutex);
                stopping = m_stop;
                completed.swap(m_completed);
            }
            // A reply completed before the stop still goes out (a close request is answered
            // by a program that ends right after): a reply is small and fits the socket.
            for (const auto& [token, reply] : completed) {
                // No match means the connection was dropped or ran out of time, and the reply is
                // discarded.
                const auto it = std::find_if(
                    connections.begin(), connections.end(), [token = token](const auto& c) {
                        return c->token == token && c->state == Connection::State::kWaiting;
                    });
                if (it != connections.end()) StartWriting(**it, reply);
            }
            if (stopping) return;
        }

        for (std::size_t i = 0; i < polled; ++i) {
            Connection& c = *connections[i];
            const short revents = fds[i + 2].revents;
            if (c.drop || revents == 0) continue;
            // A hang-up is read too: when a peer sent its whole request and then closed, the
            // handler still gets that request.
            if (c.state == Connection::State::kReading && (revents & (POLLIN | POLLHUP))) {
                if (!ReadSome(c)) continue;
                std::optional<wire::Request> request =
                    wire::DecodeRequest(c.in.mid(wire::kLengthBytes));
                c.in.clear();
                if (!request) {
                    c.drop = true;
                    continue;
                }
                // A timeout of 300000 ms is cut to 120000. With 0 the deadline has passed by the
                // erase below, so only a reply the handler returns at once gets out.
                c.caller.deadline = Clock::now() + std::min<milliseconds>(
                                                       milliseconds(request->timeoutMs), kMaxWait);
                c.deadline = c.caller.deadline;
                c.state = Connection::State::kWaiting;
                c.token = nextToken++;
                // Complete may run on another thread before the handler returns; its reply then
                // stays in m_completed until the next round, when this connection is already
                // kWaiting.
                if (const auto reply = m_handler(std::move(*request), c.caller, c.token)) {
                    StartWriting(c, *reply);
                }
            } else if (c.state == Connection::State::kWriting && (revents & POLLOUT)) {
                WriteSome(c);
            } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
                c.drop = true;  // the sender gave up; its reply has no one to go to
            }
        }

        now = Clock::now();
        std::erase_if(connections, [now](const auto& c) { return c->drop || now >= c->deadline; });

        if (fds[1].revents & POLLIN) {
            while (connections.size() < kMaxConnections) {
                UniqueFd fd(
                    ::accept4(m_listen.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
                if (!fd.Valid()) {
                    if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                        // Out of descriptors: the backlog stays readable, so do not spin.
                        std::this_thread::sleep_for(milliseconds(50));
                    }
                    break;
                }
                ucred cred{};
                socklen_t len = sizeof cred;
                // Only peers with this process's effective uid are kept. The kernel supplies these
                // credentials as they were at connect.
                if (::getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
                    cred.uid != ::geteuid()) {
                    Trace(QStringLiteral("desktop: refused a connection of uid %1").arg(cred.uid));
                    continue;
                }
                auto c = std::make_unique<Connection>();
                c->fd = std::move(fd);
                c->caller.pid = cred.pid;
                c->caller.exe = ExeOf(cred.pid);
                // Counted from the accept and not extended by partial reads, so a peer that
                // trickles bytes is still dropped after 10 seconds.
                c->deadline = Clock::now() + kReadLimit;
                connections.push_back(std::move(c));
            }
        }
    }
}

}  // namespace platform::desktop
