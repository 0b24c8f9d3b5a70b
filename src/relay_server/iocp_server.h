#pragma once
// The relay's TCP server. THREAD times the processors worker threads wait on one completion
// port (completion_port.h). A listener thread accepts connections (holding back while the
// workers are busy), each connection gets a ClientContext, and the workers run the read path
// when its socket is readable. Sends are written at once from the sending thread; only what
// the socket cannot take waits for a worker. Connects and disconnects are reported to the
// owner through ServerEventProc.
//
// Threads: construction, Start, Stop and ToggleEcho on the owner's (UI) thread. FindClient,
// Send1, Send2, SendBinary, RemoveStaleClient, ForEachClient and ForEachClientInParallel are
// safe to call from any thread. Lock order: a record's receive lock, its send lock, g_csServer; the
// map lock and a record's ioLock are taken last and held only for the operation itself.

#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "client_context.h"
#include "completion_port.h"
#include "mail_router.h"
#include "relay_settings.h"

using UINT = unsigned int;
using BOOL = int;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline constexpr UINT NC_CLIENT_CONNECT = 1;
inline constexpr UINT NC_CLIENT_DISCONNECT = 2;

// The owner's callback. NC_CLIENT_CONNECT comes on the listener thread; NC_CLIENT_DISCONNECT on
// whichever thread removes the client, with g_csServer held and the record still intact.
using ServerEventProc = void (*)(void* user, ClientContext* client, UINT event);

// Guards the free pool, record allocation, map entry and each removal with its event.
extern std::recursive_mutex g_csServer;

// A worker is busy from the moment it leaves the wait until it waits again.
class BusyScope {
public:
    explicit BusyScope(std::atomic<long>& busy) : m_busy(busy) { ++m_busy; }
    ~BusyScope() { --m_busy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<long>& m_busy;
};

// The processors the relay may run on: the workers are THREAD times this many, and this many
// of them take completions at once.
int ProcessorCount();

// How long the listener holds back with `busy` busy workers and the THREAD setting: 100, 500
// or 1000 ms when busy is THREAD - 2, THREAD - 1 or THREAD; else 0.
int ListenerPauseMs(long busy, int thread);

class CIOCPServer {
public:
    static constexpr int kMaxSendChunk = 40960;
    static constexpr int kChunksPerTurn = 16;
    static constexpr uint32_t kStackFrameBytes = 1024;  // texts up to this are framed on the stack
    // What may wait to be sent to one client: the largest frame. A client whose waiting bytes
    // would pass it stopped reading; it is removed rather than kept at any cost.
    static constexpr uint32_t kMaxWaitingSendBytes = 4 + uint32_t(kMaxFrameLength);
    static constexpr const char16_t* kGoodbye = u"PINGPONG(?,?,?,vmqcnt)0000";

    CIOCPServer();  // settings from the relay's own folder
    explicit CIOCPServer(const QString& programFolder);
    virtual ~CIOCPServer();
    CIOCPServer(const CIOCPServer&) = delete;
    CIOCPServer& operator=(const CIOCPServer&) = delete;

    // Where texts and byte packets for applications on the server PC go. Set before Start;
    // not owned. Without a queue they are dropped.
    void SetDeliveryQueue(DeliveryQueue* queue) { m_context.queue = queue; }

    bool Start(ServerEventProc callback, void* user, int backlog, int port);
    // Why the last Start failed: the step and the system's reason ("bind: Address already in
    // use"); empty after a good start. Owner's thread.
    const std::string& StartError() const { return m_startError; }
    void Stop();
    bool ToggleEcho();

    ClientRef FindClient(const QString& name);
    void RemoveStaleClient(ClientContext* client, BOOL graceful);
    void RemoveAllClients();
    // Calls fn(client) for every served client, each held against reuse meanwhile.
    void ForEachClient(const std::function<void(ClientContext*)>& fn);
    // The same, with workers taking parts of a long list; returns when fn has returned for
    // every client. fn must be safe to call on several threads at once.
    void ForEachClientInParallel(const std::function<void(ClientContext*)>& fn);

    void Send1(const QString& name, const QString& text);
    void Send2(ClientContext* client, const QString& text);
    void SendBinary(const QString& name, const uint8_t* bytes, int size);

    bool OnClientReading(ClientContext* client, uint32_t n);
    bool OnClientWriting(ClientContext* client, uint32_t n);
    bool IsBypassed(const QString& message) const;
    static QString GetPeerKey(int socket);

    int LocalPort() const { return m_localPort.load(); }
    // False when no worker serves clients after the start: THREAD is 0, or the completion port
    // or its worker threads could not be made. Any thread.
    bool WorkersRun() const { return !m_portClosed.load() && m_nCreatedWorkers.load() > 0; }
    std::size_t ClientCount() const;
    const ServerSettings& Settings() const { return m_settings; }

    // Read without a lock by the console view.
    std::atomic<long> m_nLiveWorkers{0};
    std::atomic<long> m_nBusyWorkers{0};
    std::atomic<long> m_nCreatedWorkers{0};
    int m_nThread = 3;
    std::atomic<int> m_bRelayMode{0};

private:
    enum class SendKind { kSend1, kSend2 };

    std::vector<ClientRef> Snapshot() const;  // every served client, held against reuse
    void OnAccept();
    ClientContext* AllocateContext();
    void ReleaseContext(const QString& key);
    bool AssociateSocket(int fd, ClientContext* client);
    bool IsAddressAllowed(int p1, int p2, int p3, int p4) const;
    bool StartThreadPool();
    void StopListener();
    void StopWorkers();
    void ListenerThreadFunc();
    void ThreadPoolFunc();
    void OnClientStart(ClientContext* client);
    bool PostRead(ClientContext* client);
    // hangup: the report says the peer closed or the connection failed.
    void OnReadable(ClientContext* client, bool hangup);
    void ReadUntilEmpty(ClientContext* client);  // as the connection's one reader
    bool PostWrite(ClientContext* client);       // under the send lock
    void OnWritable(ClientContext* client);
    void HandleFrame(ClientContext* client, const uint8_t* block, int32_t n, bool& echoed);
    void SendText(ClientContext* client, const QString& text, SendKind kind);
    // Removes a client whose waiting sends would pass kMaxWaitingSendBytes, with a log line.
    void RemoveSlowClient(ClientContext* client, uint32_t waiting, uint32_t frame);
    // Drops a frame larger than kMaxWaitingSendBytes, with a log line.
    void DropLargeFrame(ClientContext* client, uint64_t frame);
    // Frees a removed record's buffers; run on a worker, which holds no other lock.
    static void ReleaseBuffers(ClientContext* client);
    bool PauseListener(int ms);  // false when woken by the kill event
    void CloseListeningSocket();

    std::unique_ptr<CompletionPort> m_port;  // made by Start before any thread, reset by Stop
    int m_processors = 1;                    // ProcessorCount() at Start

public:
    CMailRouter router;

private:
    RelayContext m_context;

    ServerEventProc m_callback = nullptr;
    void* m_user = nullptr;

    mutable std::shared_mutex m_mapLock;  // held only for the map operation itself
    std::unordered_map<QString, ClientContext*> m_clients;
    std::deque<ClientContext*> m_freePool;  // under g_csServer
    std::vector<ClientContext*> m_all;      // every record ever made, under g_csServer

    ServerSettings m_settings;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_removingAll{false};
    std::atomic<bool> m_kill{false};
    std::atomic<bool> m_echo{false};
    std::atomic<bool> m_portClosed{false};
    std::mutex m_listenLock;  // the listening descriptor against close during accept
    int m_listenFd = -1;
    std::string m_startError;
    int m_killFd = -1;
    std::atomic<int> m_localPort{0};
    std::thread m_listener;
    std::vector<std::thread> m_workers;
};
