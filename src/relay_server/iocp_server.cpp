#include "iocp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>

#include "debug_log.h"
#include "scoped_lock.h"
#include "trace.h"

std::recursive_mutex g_csServer;

namespace {

QString PeerKeyFromAddress(const sockaddr_in& addr) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return QString::asprintf("%s_%d", text, int(ntohs(addr.sin_port)));
}

}  // namespace

int ProcessorCount() {
    // The processors this process may run on (a relay confined to some of them must not
    // crowd them with workers meant for all).
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int ListenerPauseMs(long busy, int thread) {
    // Idle workers never hold the listener back, whatever THREAD says.
    if (busy <= 0) return 0;
    if (busy == thread - 2) return 100;
    if (busy == thread - 1) return 500;
    if (busy == thread) return 1000;
    return 0;
}

CIOCPServer::CIOCPServer() : CIOCPServer(RelayProgramFolder()) {}

CIOCPServer::CIOCPServer(const QString& programFolder)
    : router(programFolder), m_settings(ReadServerSettings(programFolder)) {
    m_nThread = m_settings.thread;
    m_context.server = this;
    m_context.programFolder = programFolder;
}

CIOCPServer::~CIOCPServer() {
    Stop();
    std::lock_guard g(g_csServer);
    for (ClientContext* c : m_all) delete c;
    m_all.clear();
    m_freePool.clear();
}

bool CIOCPServer::Start(ServerEventProc callback, void* user, int backlog, int port) {
    m_startError.clear();
    if (m_started) {
        m_startError = "already started";
        return false;
    }
    m_callback = callback;
    m_user = user;

    auto failed = [this](const char* step) {
        m_startError = std::string(step) + ": " + std::strerror(errno);
        return false;
    };
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return failed("socket");
    m_killFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_killFd < 0) {
        failed("eventfd");
        ::close(fd);
        return false;
    }
    // A restarted relay must be able to listen again while old connections sit in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(port));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!bound || ::listen(fd, backlog) != 0) {
        failed(bound ? "listen" : "bind");
        ::close(fd);
        ::close(m_killFd);
        m_killFd = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        m_localPort = ntohs(addr.sin_port);
    }
    m_listenFd = fd;
    router.RegisterHandlers(&m_context);
    // The port exists before the listener runs: a connection waiting in the backlog is tied
    // to it at once (without one, its association would fail and close the listening socket).
    m_processors = ProcessorCount();
    m_port = std::make_unique<CompletionPort>(m_processors);
    if (!m_port->Valid()) {
        m_port.reset();
        m_portClosed = true;
    }

    try {
        m_listener = std::thread(&CIOCPServer::ListenerThreadFunc, this);
    } catch (const std::system_error& e) {
        m_startError = std::string("listener thread: ") + e.what();
        CloseListeningSocket();
        return false;
    }
    m_started = true;
    StartThreadPool();
    return true;
}

bool CIOCPServer::StartThreadPool() {
    if (!m_port) return false;
    const long count = long(m_nThread) * m_processors;
    for (long i = 0; i < count; ++i) {
        try {
            ++m_nCreatedWorkers;
            m_workers.emplace_back(&CIOCPServer::ThreadPoolFunc, this);
        } catch (const std::system_error&) {
            --m_nCreatedWorkers;
            // The workers already started end; new connections cannot be served.
            m_portClosed = true;
            m_port->Quit();
            return false;
        }
    }
    return true;
}

void CIOCPServer::ThreadPoolFunc() {
    ++m_nLiveWorkers;
    CompletionPort::Waiter waiter(*m_port);
    for (;;) {
        CompletionPort::Completion done = waiter.Next();
        if (done.kind == CompletionPort::Kind::kQuit) break;
        BusyScope busy(m_nBusyWorkers);
        try {
            switch (done.kind) {
                case CompletionPort::Kind::kRead:
                    OnReadable(static_cast<ClientContext*>(done.key),
                               (done.events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0);
                    break;
                case CompletionPort::Kind::kWrite:
                    OnWritable(static_cast<ClientContext*>(done.key));
                    break;
                case CompletionPort::Kind::kPosted:
                    done.task();
                    break;
                default:
                    break;
            }
        } catch (const std::exception& e) {
            platform::Trace(QString("worker: ") + e.what());
        }
    }
    --m_nCreatedWorkers;
    --m_nLiveWorkers;
}

bool CIOCPServer::PauseListener(int ms) {
    pollfd p{m_killFd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

void CIOCPServer::ListenerThreadFunc() {
    CDebugLog* log = CDebugLog::GetInstance();
    while (!m_kill) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_killFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            log->Write(u"WSAWaitForMultipleEvents failed.");
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            log->Write(u"Unknown network event error %ld", long(errno));
            return;
        }
        if (!(fds[0].revents & POLLIN)) continue;

        const long busy = m_nBusyWorkers.load();
        if (const int pause = ListenerPauseMs(busy, m_nThread); pause != 0) {
            const char16_t* text = pause == 100   ? u"BusyThreads2 %ld\n"
                                   : pause == 500 ? u"BusyThreads1 %ld\n"
                                                  : u"BusyThreads0 %ld\n";
            log->Write(text, busy);
            if (!PauseListener(pause)) return;
            continue;
        }
        OnAccept();
    }
}

void CIOCPServer::OnAccept() {
    if (m_kill || m_removingAll) return;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd;
    {
        std::lock_guard l(m_listenLock);
        if (m_listenFd < 0) return;
        fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len,
                       SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    if (fd < 0) {
        // Out of descriptors: the connection stays in the backlog; do not spin on it.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            PauseListener(100);
        }
        return;
    }
    const uint32_t a = ntohl(peer.sin_addr.s_addr);
    if (!IsAddressAllowed(int(a >> 24), int((a >> 16) & 0xff), int((a >> 8) & 0xff),
                          int(a & 0xff))) {
        ::close(fd);  // refused peers are closed at once
        return;
    }

    ClientContext* c = AllocateContext();
    int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        ::close(fd);
        std::lock_guard g(g_csServer);
        m_freePool.push_front(c);
        return;
    }
    if (!AssociateSocket(fd, c)) {
        ::close(fd);
        {
            std::lock_guard g(g_csServer);
            m_freePool.push_front(c);
        }
        CloseListeningSocket();
        return;
    }

    const QString key = PeerKeyFromAddress(peer);
    {
        ScopedLock g(g_csServer, "OnAccept");
        ClientContext* old = nullptr;
        {
            std::shared_lock m(m_mapLock);
            auto it = m_clients.find(key);
            if (it != m_clients.end()) old = it->second;
        }
        // A key in use belongs to a connection that is gone: its peer's port is taken again.
        if (old != nullptr) RemoveStaleClient(old, FALSE);
        {
            std::lock_guard t(c->m_textLock);
            c->m_key = key;
        }
        std::unique_lock m(m_mapLock);
        m_clients[key] = c;
    }

    // Connect is raised before the first receive is posted, so that its disconnect never
    // comes first.
    if (m_callback) m_callback(m_user, c, NC_CLIENT_CONNECT);
    c->refs.fetch_add(1, std::memory_order_relaxed);
    m_port->Post([this, c] {
        OnClientStart(c);
        Unref(c);
    });
}

bool CIOCPServer::IsAddressAllowed(int p1, int p2, int p3, int /*p4*/) const {
    if (m_settings.block != 1) return true;
    const long peer = long(p1) * 65536 + long(p2) * 256 + long(p3);
    const long net =
        (long(m_settings.net1) * 65536 + long(m_settings.net2) * 256 + long(m_settings.net3)) &
        0xffffff;
    return peer == net;
}

ClientContext* CIOCPServer::AllocateContext() {
    ClientContext* c = nullptr;
    {
        ScopedLock g(g_csServer, "AllocateContext");
        for (auto it = m_freePool.begin(); it != m_freePool.end(); ++it) {
            if ((*it)->refs.load(std::memory_order_acquire) == 0) {
                c = *it;
                m_freePool.erase(it);
                break;
            }
        }
        if (c == nullptr) {
            c = new ClientContext();
            m_all.push_back(c);
            return c;
        }
    }
    // Nothing else can reach a pooled record that no thread holds; its buffer locks are taken
    // outside g_csServer to keep the lock order (buffer locks before g_csServer).
    c->Reset();
    return c;
}

bool CIOCPServer::AssociateSocket(int fd, ClientContext* c) {
    if (m_portClosed) return false;
    std::lock_guard io(c->ioLock);
    c->fd = fd;
    return true;
}

void CIOCPServer::ReleaseContext(const QString& key) {
    std::unique_lock m(m_mapLock);
    auto it = m_clients.find(key);
    if (it == m_clients.end()) return;
    ClientContext* c = it->second;
    m_clients.erase(it);
    m.unlock();
    m_freePool.push_back(c);
}

void CIOCPServer::OnClientStart(ClientContext* c) {
    if (!PostRead(c)) RemoveStaleClient(c, FALSE);
}

bool CIOCPServer::PostRead(ClientContext* c) {
    std::lock_guard io(c->ioLock);
    return c->fd >= 0 && m_port->AddReadable(c->fd, c);
}

void CIOCPServer::OnReadable(ClientContext* c, bool hangup) {
    // The report may be for an earlier connection of this record: it then acts as the
    // present connection's reader, by the same rules, so it costs at most a read too many.
    ClientRef hold(c);
    // Before taking a turn: the reader, whoever it is, must read on to the close or error.
    if (hangup) c->hangup.store(true);
    int state = c->readState.load();
    for (;;) {
        if (state == 0) {
            if (c->readState.compare_exchange_weak(state, ClientContext::kReading)) break;
        } else if (state == ClientContext::kReading) {
            // Another worker reads this connection: it looks again before it stops.
            if (c->readState.compare_exchange_weak(state, ClientContext::kReadAgain)) return;
        } else {
            return;
        }
    }
    ReadUntilEmpty(c);
}

void CIOCPServer::ReadUntilEmpty(ClientContext* c) {
    // A connection that keeps sending gives its worker back now and then.
    for (int turn = 0; turn < kChunksPerTurn; ++turn) {
        ssize_t n = -1;
        int err = EBADF;  // the connection is gone (or the record waits for its next one)
        {
            std::lock_guard io(c->ioLock);
            if (c->fd >= 0) {
                do {
                    n = ::recv(c->fd, c->receiveArea, sizeof c->receiveArea, MSG_DONTWAIT);
                } while (n < 0 && errno == EINTR);
                err = n < 0 ? errno : 0;
            }
        }
        if (n > 0) {
            OnClientReading(c, uint32_t(n));
            // A short read emptied the socket; what arrives later is reported again. A close
            // or error that arrived with the bytes is not reported again: read on to it.
            if (size_t(n) == sizeof c->receiveArea || c->hangup.load()) continue;
        } else if (n == 0) {
            OnClientReading(c, 0);
        } else if (err != EAGAIN && err != EWOULDBLOCK && err != EBADF && !m_kill) {
            // Held by this reader, the record still serves the connection that failed.
            RemoveStaleClient(c, FALSE);
        }
        // Nothing to read now: stop being the reader, unless bytes arrived meanwhile.
        int reading = ClientContext::kReading;
        if (c->readState.compare_exchange_strong(reading, 0)) return;
        c->readState.store(ClientContext::kReading);
    }
    c->refs.fetch_add(1, std::memory_order_relaxed);
    m_port->Post([this, c] {
        ReadUntilEmpty(c);
        Unref(c);
    });
}

void CIOCPServer::RemoveStaleClient(ClientContext* c, BOOL graceful) {
    if (c == nullptr) return;
    ScopedLock g(g_csServer, "RemoveStaleClient");
    const QString key = c->Key();
    if (key.isEmpty()) return;
    {
        std::shared_lock m(m_mapLock);
        auto it = m_clients.find(key);
        if (it == m_clients.end() || it->second != c) return;
    }
    {
        std::lock_guard io(c->ioLock);
        if (!graceful && c->fd >= 0) {
            const linger abortive{1, 0};
            ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        // A writability already on its way finds itself taken back below.
        c->CloseSockets();
        c->removed = true;
    }
    if (c->writeArmed.exchange(false, std::memory_order_acq_rel)) Unref(c);
    if (m_callback) m_callback(m_user, c, NC_CLIENT_DISCONNECT);
    ReleaseContext(key);
    // The buffers go now, not at the record's next use. This thread may hold the record's
    // own locks, so a worker frees them; it keeps the record from reuse until it has. (With
    // no worker, they go when the record is reused.)
    if (m_port && m_nCreatedWorkers.load() > 0) {
        c->refs.fetch_add(1, std::memory_order_relaxed);
        m_port->Post([c] {
            ReleaseBuffers(c);
            Unref(c);
        });
    }
}

std::vector<ClientRef> CIOCPServer::Snapshot() const {
    std::vector<ClientRef> snapshot;
    std::shared_lock m(m_mapLock);
    snapshot.reserve(m_clients.size());
    for (const auto& [key, c] : m_clients) snapshot.emplace_back(c);
    return snapshot;
}

void CIOCPServer::ForEachClient(const std::function<void(ClientContext*)>& fn) {
    for (const ClientRef& c : Snapshot()) {
        if (!c->removed) fn(c.get());
    }
}

void CIOCPServer::ForEachClientInParallel(const std::function<void(ClientContext*)>& fn) {
    // Sends to many clients cost mostly the kernel's work for each socket, which spreads
    // over processors. Clients go in parts; the caller takes parts too and waits only for
    // parts a worker has begun, so nothing depends on a worker being free.
    constexpr std::size_t kPart = 64;
    struct Walk {
        std::vector<ClientRef> clients;
        std::function<void(ClientContext*)> fn;
        std::atomic<std::size_t> next{0};
        std::size_t parts = 0;
        std::mutex lock;
        std::condition_variable finished;
        std::size_t done = 0;  // under lock

        // Takes and runs parts until none is left.
        void Work() {
            for (;;) {
                const std::size_t part = next.fetch_add(1);
                if (part >= parts) return;
                const std::size_t end = std::min(clients.size(), (part + 1) * kPart);
                for (std::size_t i = part * kPart; i < end; ++i) {
                    if (!clients[i]->removed) fn(clients[i].get());
                }
                std::lock_guard l(lock);
                if (++done == parts) finished.notify_all();
            }
        }
    };
    auto walk = std::make_shared<Walk>();
    walk->clients = Snapshot();
    walk->parts = (walk->clients.size() + kPart - 1) / kPart;
    if (walk->parts == 0) return;
    walk->fn = fn;
    if (walk->parts > 1 && m_port && !m_kill) {
        const std::size_t helpers =
            std::min<std::size_t>(walk->parts, std::size_t(m_processors)) - 1;
        for (std::size_t i = 0; i < helpers; ++i) m_port->Post([walk] { walk->Work(); });
    }
    walk->Work();
    std::unique_lock l(walk->lock);
    walk->finished.wait(l, [&] { return walk->done == walk->parts; });
    // Tasks that start late find no part left; they must not keep the records held.
    walk->clients.clear();
    walk->fn = nullptr;
}

void CIOCPServer::RemoveAllClients() {
    m_removingAll = true;
    ForEachClient([this](ClientContext* c) { RemoveStaleClient(c, TRUE); });
    m_removingAll = false;
}

std::size_t CIOCPServer::ClientCount() const {
    std::shared_lock m(m_mapLock);
    return m_clients.size();
}

ClientRef CIOCPServer::FindClient(const QString& name) {
    int dots = 0, underscores = 0, colons = 0;
    for (QChar ch : name) {
        dots += ch == u'.';
        underscores += ch == u'_';
        colons += ch == u':';
    }
    std::shared_lock m(m_mapLock);
    if (dots == 3 && underscores == 1) {
        auto it = m_clients.find(name);
        return it == m_clients.end() ? ClientRef() : ClientRef(it->second);
    }
    if (colons == 5) return {};
    for (const auto& [key, c] : m_clients) {
        if (c->NameEquals(name, Qt::CaseInsensitive)) return ClientRef(c);
    }
    return {};
}

bool CIOCPServer::ToggleEcho() {
    bool now = !m_echo.load();
    m_echo = now;
    return now;
}

void CIOCPServer::CloseListeningSocket() {
    std::lock_guard l(m_listenLock);
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

void CIOCPServer::StopListener() {
    if (m_killFd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] auto r = ::write(m_killFd, &one, sizeof one);
    }
    if (m_listener.joinable()) m_listener.join();
}

void CIOCPServer::StopWorkers() {
    if (m_port) m_port->Quit();
    for (std::thread& t : m_workers) t.join();
    m_workers.clear();
    for (;;) {
        ClientContext* first = nullptr;
        {
            std::shared_lock m(m_mapLock);
            if (m_clients.empty()) break;
            first = m_clients.begin()->second;
        }
        RemoveStaleClient(first, FALSE);
    }
}

void CIOCPServer::Stop() {
    if (!m_started.exchange(false)) return;
    m_kill = true;
    StopListener();
    RemoveAllClients();
    CloseListeningSocket();
    StopWorkers();
    if (m_killFd >= 0) {
        ::close(m_killFd);
        m_killFd = -1;
    }
    // Tasks still posted to the port never run; they go before the records they name.
    m_port.reset();
    std::lock_guard g(g_csServer);
    for (auto it = m_all.rbegin(); it != m_all.rend(); ++it) delete *it;
    m_all.clear();
    m_freePool.clear();
}

QString CIOCPServer::GetPeerKey(int socket) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET) {
        return {};
    }
    return PeerKeyFromAddress(addr);
}
