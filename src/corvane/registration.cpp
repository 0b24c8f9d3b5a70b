#include "registration.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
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
// A sender that does not read its answers is not read from while this many wait.
constexpr qsizetype kMaxPendingAnswers = 64 * 1024;

bool BindAddress(const std::string& path, sockaddr_un* addr) {
    if (path.size() >= sizeof addr->sun_path) return false;
    *addr = {};
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

struct Connection {
    explicit Connection(int fd) : fd(fd) {}
    UniqueFd fd;
    RecordReader reader;
    QByteArray answers;    // not yet sent
    bool closing = false;  // close once the answers are out
};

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
    const std::string bindPath = folder + kBindName;
    sockaddr_un addr{};
    if (!BindAddress(bindPath, &addr)) return E_INVALIDARG;

    std::unique_ptr<Registration> r(new Registration());
    r->m_folder = folder;
    r->m_path = path;
    r->m_listen = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    r->m_wake = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!r->m_listen.Valid() || !r->m_wake.Valid()) return E_FAIL;
    {
        FolderLock lock(folder);
        if (!lock.Held()) return E_FAIL;
        ::unlink(bindPath.c_str());  // left by a holder that died before its rename
        struct stat st {};
        const bool placed =
            ::bind(r->m_listen.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(r->m_listen.Get(), SOMAXCONN) == 0 && ::stat(bindPath.c_str(), &st) == 0 &&
            ::rename(bindPath.c_str(), path.c_str()) == 0;
        if (!placed) {
            platform::Trace(QStringLiteral("IPC: cannot register %1: %2")
                                .arg(displayName, QString::fromLocal8Bit(std::strerror(errno))));
            ::unlink(bindPath.c_str());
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
    if (!lock.Held()) return;  // leave the file: a later registration replaces it
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino) {
        ::unlink(m_path.c_str());
    }
}

void Registration::Run() {
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<pollfd> fds;
    std::vector<uint8_t> chunk(kReadChunk);
    std::vector<Record> records;

    for (;;) {
        fds.clear();
        fds.push_back({m_wake.Get(), POLLIN, 0});
        const bool roomForMore = connections.size() < std::size_t(kMaxConnections);
        fds.push_back({m_listen.Get(), short(roomForMore ? POLLIN : 0), 0});
        for (const auto& c : connections) {
            short events = 0;
            if (!c->closing && c->answers.size() < kMaxPendingAnswers) events |= POLLIN;
            if (!c->answers.isEmpty()) events |= POLLOUT;
            fds.push_back({c->fd.Get(), events, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            platform::Trace(QStringLiteral("IPC: poll failed: %1").arg(errno));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (fds[0].revents != 0) return;

        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = *connections[i];
            const short revents = fds[i + 2].revents;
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

        if (fds[1].revents & POLLIN) {
            while (connections.size() < std::size_t(kMaxConnections)) {
                const int fd =
                    ::accept4(m_listen.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                        // Out of descriptors: the backlog stays readable, so do not spin.
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                    break;
                }
                connections.push_back(std::make_unique<Connection>(fd));
            }
        }
    }
}

}  // namespace corvane
