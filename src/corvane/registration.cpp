#include "registration.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "corvane_folder.h"
#include "corvane_message.h"
#include "record_reader.h"
#include "trace.h"

namespace corvane {

namespace {

// The name a socket is bound under before it is renamed over the registration's name, so
// that the name never goes missing while it changes hands. Only a FolderLock holder uses it.
constexpr char kBindName[] = "/.bind";
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kFixedFds = 3;  // the wake event, the folder watch, the listening socket
// A sender that does not read its answers is not read from while this many wait.
constexpr qsizetype kMaxPendingAnswers = 64 * 1024;

bool BindAddress(const std::string& path, sockaddr_un* addr) {
    if (path.size() >= sizeof addr->sun_path) return false;
    *addr = {};
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::atomic<int64_t> g_takeBackCheckMs{1000};
constexpr char kClaimPrefix[] = ".claim.";

std::string ClaimPath(const std::string& folder, uint64_t generation,
                      const std::string& socketPath) {
    char number[17];
    std::snprintf(number, sizeof number, "%016llx", static_cast<unsigned long long>(generation));
    // The display name is what follows the folder in the socket path.
    return folder + '/' + kClaimPrefix + number + '.' + socketPath.substr(folder.size() + 1);
}

// The next registration generation of D; 0 when it cannot be had. Only a FolderLock holder
// calls it, so generations only grow.
uint64_t NextGeneration(const std::string& folder) {
    const UniqueFd fd(
        ::open((folder + "/.generation").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) return 0;
    uint64_t last = 0;
    if (::pread(fd.Get(), &last, sizeof last, 0) != ssize_t(sizeof last)) last = 0;
    const uint64_t next = last + 1;
    if (::pwrite(fd.Get(), &next, sizeof next, 0) != ssize_t(sizeof next)) return 0;
    return next;
}

// A claim file whose lock nobody holds was left by a registration that died.
bool ClaimIsLive(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid()) return false;
    return ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// True when a live claim of the same display name is newer than generation. Removes claims
// left by dead registrations on the way. The caller holds the FolderLock.
bool NewerLiveClaim(const std::string& folder, const std::string& displayName,
                    uint64_t generation) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool newer = false;
    const std::size_t prefix = sizeof kClaimPrefix - 1;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix, kClaimPrefix) != 0 || name.size() < prefix + 18) continue;
        const std::string path = folder + '/' + name;
        if (!ClaimIsLive(path)) {
            ::unlink(path.c_str());
            continue;
        }
        if (name.compare(prefix + 17, std::string::npos, displayName) != 0) continue;
        const uint64_t other = std::strtoull(name.substr(prefix, 16).c_str(), nullptr, 16);
        if (other > generation) newer = true;
    }
    ::closedir(dir);
    return newer;
}

enum class Occupant { kNone, kDead, kLive };

// Who answers at path: nobody (no file), a dead socket (refused) or a live one.
Occupant OccupantOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Occupant::kNone;
    sockaddr_un addr{};
    if (!S_ISSOCK(st.st_mode) || !BindAddress(path, &addr)) return Occupant::kLive;
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return Occupant::kLive;
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        return Occupant::kLive;
    }
    return errno == ECONNREFUSED || errno == ENOENT ? Occupant::kDead : Occupant::kLive;
}

// A listening socket bound under the bind name and renamed over path; its inode in st. The
// caller holds the FolderLock.
UniqueFd PlaceSocket(const std::string& folder, const std::string& path, struct stat* st) {
    const std::string bindPath = folder + kBindName;
    sockaddr_un addr{};
    if (!BindAddress(bindPath, &addr)) return UniqueFd();
    UniqueFd listen(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listen.Valid()) return UniqueFd();
    ::unlink(bindPath.c_str());  // left by a holder that died before its rename
    const bool placed =
        ::bind(listen.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(listen.Get(), SOMAXCONN) == 0 && ::stat(bindPath.c_str(), st) == 0 &&
        ::rename(bindPath.c_str(), path.c_str()) == 0;
    if (!placed) {
        const int error = errno;
        ::unlink(bindPath.c_str());
        errno = error;
        return UniqueFd();
    }
    return listen;
}

struct Connection {
    explicit Connection(int fd) : fd(fd) {}
    UniqueFd fd;
    RecordReader reader;
    QByteArray answers;    // not yet sent
    bool closing = false;  // close once the answers are out
};

void AcceptAll(int listenFd, std::vector<std::unique_ptr<Connection>>& connections) {
    while (connections.size() < std::size_t(Registration::kMaxConnections)) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                // Out of descriptors: the backlog stays readable, so do not spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return;
        }
        connections.push_back(std::make_unique<Connection>(fd));
    }
}

}  // namespace

bool WindowPort::Post(const Variant& value) {
    std::lock_guard lock(m_mutex);
    QObject* window = m_window.data();
    if (!window) return false;
    QCoreApplication::postEvent(window, new CorvaneMessageEvent(value));
    return true;
}

void WindowPort::Forget() {
    std::lock_guard lock(m_mutex);
    m_window.clear();
}

HRESULT Registration::Create(const QString& displayName, QObject* window,
                             std::unique_ptr<Registration>* out) {
    if (!window) return E_POINTER;
    std::string folder;
    if (const HRESULT hr = OpenFolder(/*create=*/true, &folder); FAILED(hr)) return hr;
    std::string path;
    if (const HRESULT hr = SocketPath(folder, displayName, &path); FAILED(hr)) return hr;
    sockaddr_un addr{};
    if (!BindAddress(folder + kBindName, &addr)) return E_INVALIDARG;

    std::unique_ptr<Registration> r(new Registration());
    r->m_folder = folder;
    r->m_path = path;
    r->m_wake = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    r->m_watch = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!r->m_wake.Valid() || !r->m_watch.Valid()) return E_FAIL;
    // Without the watch a lost name is still taken back, at the next periodic look.
    ::inotify_add_watch(r->m_watch.Get(), folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
    {
        FolderLock lock(folder);
        if (!lock.Held()) return E_FAIL;
        r->m_generation = NextGeneration(folder);
        if (r->m_generation != 0) {
            r->m_claimPath = ClaimPath(folder, r->m_generation, path);
            r->m_claim = UniqueFd(::open(r->m_claimPath.c_str(),
                                         O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        }
        if (!r->m_claim.Valid() || ::flock(r->m_claim.Get(), LOCK_SH | LOCK_NB) != 0) {
            platform::Trace(QStringLiteral("IPC: cannot claim %1: %2")
                                .arg(displayName, QString::fromLocal8Bit(std::strerror(errno))));
            if (r->m_claim.Valid()) ::unlink(r->m_claimPath.c_str());
            return E_FAIL;
        }
        struct stat st {};
        r->m_listen = PlaceSocket(folder, path, &st);
        if (!r->m_listen.Valid()) {
            platform::Trace(QStringLiteral("IPC: cannot register %1: %2")
                                .arg(displayName, QString::fromLocal8Bit(std::strerror(errno))));
            ::unlink(r->m_claimPath.c_str());
            return E_FAIL;
        }
        r->m_dev = st.st_dev;
        r->m_ino = st.st_ino;
    }
    r->m_port = std::make_shared<WindowPort>(window);
    // A direct connection: runs on the thread that destroys the window, before Qt discards
    // the window's posted events.
    r->m_destroyed =
        QObject::connect(window, &QObject::destroyed, [port = r->m_port] { port->Forget(); });
    r->m_thread = std::thread([raw = r.get()] { raw->Run(); });
    *out = std::move(r);
    return S_OK;
}

Registration::~Registration() {
    const uint64_t one = 1;
    if (m_wake.Valid() && ::write(m_wake.Get(), &one, sizeof one) < 0) {
        platform::Trace(QStringLiteral("IPC: cannot wake the listener"));
    }
    if (m_thread.joinable()) m_thread.join();
    QObject::disconnect(m_destroyed);
    m_listen.Reset();
    RemoveSocketFileIfOwn();
}

void Registration::RemoveSocketFileIfOwn() {
    if (m_ino == 0) return;  // never placed
    FolderLock lock(m_folder);
    // Without the lock both files stay: the claim counts as dead once its lock is gone, and the
    // socket file as dead once nobody listens.
    if (!lock.Held()) return;
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino) {
        ::unlink(m_path.c_str());
    }
    ::unlink(m_claimPath.c_str());
}

void Registration::SetTakeBackCheckInterval(std::chrono::milliseconds interval) {
    g_takeBackCheckMs = interval.count();
}

void Registration::TakeBackIfDue() {
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino) {
        m_retrySoon = false;
        return;
    }
    // The listening thread serves senders: it does not wait for the lock, it looks again later.
    FolderLock lock(m_folder, /*tryOnly=*/true);
    if (!lock.Held()) {
        m_retrySoon = true;
        return;
    }
    m_retrySoon = false;
    const std::string displayName = m_path.substr(m_folder.size() + 1);
    if (NewerLiveClaim(m_folder, displayName, m_generation)) return;
    if (OccupantOf(m_path) == Occupant::kLive) return;  // another program's registration
    UniqueFd placed = PlaceSocket(m_folder, m_path, &st);
    if (!placed.Valid()) return;
    m_listen = std::move(placed);
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    platform::Trace(
        QStringLiteral("IPC: took the name %1 back").arg(QString::fromStdString(displayName)));
}

void Registration::Run() {
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<pollfd> fds;
    std::vector<uint8_t> chunk(kReadChunk);
    std::vector<Record> records;
    auto nextLook = std::chrono::steady_clock::now();

    for (;;) {
        fds.clear();
        fds.push_back({m_wake.Get(), POLLIN, 0});
        fds.push_back({m_watch.Get(), POLLIN, 0});
        const bool roomForMore = connections.size() < std::size_t(kMaxConnections);
        fds.push_back({m_listen.Get(), short(roomForMore ? POLLIN : 0), 0});
        static_assert(kFixedFds == 3, "wake, watch, listen");
        for (const auto& c : connections) {
            short events = 0;
            if (!c->closing && c->answers.size() < kMaxPendingAnswers) events |= POLLIN;
            if (!c->answers.isEmpty()) events |= POLLOUT;
            fds.push_back({c->fd.Get(), events, 0});
        }
        const auto untilLook = std::chrono::duration_cast<std::chrono::milliseconds>(
            nextLook - std::chrono::steady_clock::now());
        const int ready =
            ::poll(fds.data(), fds.size(), int(std::max<int64_t>(untilLook.count(), 0)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            platform::Trace(QStringLiteral("IPC: poll failed: %1").arg(errno));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents != 0) {
            char events[4096];
            while (::read(m_watch.Get(), events, sizeof events) > 0) {
            }
        }
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = *connections[i];
            const short revents = fds[i + kFixedFds].revents;
            bool drop = false;
            if (revents & POLLIN) {
                const ssize_t n = ::recv(c.fd.Get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
                if (n > 0) {
                    records.clear();
                    const auto fault = c.reader.Feed(chunk.data(), std::size_t(n), records);
                    for (const Record& record : records) {
                        const std::optional<Variant> value = RecordValue(record);
                        uint8_t answer = kAnswerOddText;
                        if (value) answer = m_port->Post(*value) ? kAnswerHanded : kAnswerNoWindow;
                        c.answers.append(char(answer));
                    }
                    if (fault != RecordReader::Fault::kNone) {
                        c.answers.append(char(fault == RecordReader::Fault::kTooLong
                                                  ? kAnswerTooLong
                                                  : kAnswerUnknownKind));
                        c.closing = true;
                    }
                } else if (n == 0) {
                    c.closing = true;  // the sender is done; its answers may still go out
                } else if (errno != EAGAIN && errno != EINTR) {
                    drop = true;
                }
            } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
                drop = true;
            }
            if (!drop && !c.answers.isEmpty()) {
                const ssize_t sent =
                    ::send(c.fd.Get(), c.answers.constData(), std::size_t(c.answers.size()),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent > 0) {
                    c.answers.remove(0, sent);
                } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                    drop = true;
                }
            }
            if (drop || (c.closing && c.answers.isEmpty())) connections[i].reset();
        }
        std::erase(connections, nullptr);

        if (fds[2].revents & POLLIN) AcceptAll(m_listen.Get(), connections);

        if (fds[1].revents != 0 || std::chrono::steady_clock::now() >= nextLook) {
            // Senders that reached the socket before it is replaced are served first.
            AcceptAll(m_listen.Get(), connections);
            TakeBackIfDue();
            // A take-back that found the folder locked looks again shortly.
            nextLook = std::chrono::steady_clock::now() +
                       (m_retrySoon ? std::chrono::milliseconds(20)
                                    : std::chrono::milliseconds(g_takeBackCheckMs.load()));
        }
    }
}

}  // namespace corvane
