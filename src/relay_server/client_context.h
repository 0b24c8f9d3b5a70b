#pragma once
// One connection's record. Records are owned by the server: in the client map while their
// connection is served, in the free pool after removal, and reused by later connections only
// when no thread and no operation in flight still uses them (refs == 0).

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "c_buffer.h"
#include "client_name.h"
#include "frame_reader.h"

struct alignas(8) ClientContext {
    static constexpr int kNameUnits = kMaxClientNameUnits + 1;  // and the terminator
    static constexpr int kPeerAddressUnits = 30;

    ClientContext();
    ~ClientContext();
    ClientContext(const ClientContext&) = delete;
    ClientContext& operator=(const ClientContext&) = delete;

    // Registered name, set by the registration handler; readers on other threads never see a
    // name half written. Longer names are cut to kMaxClientNameUnits.
    void SetRegisteredName(QStringView name);
    QString RegisteredName() const;
    // Qt::CaseInsensitive ignores the case of ASCII letters only.
    bool NameEquals(QStringView name, Qt::CaseSensitivity cs) const;

    // The peer's dotted address as the console lists it.
    void SetPeerAddress(QStringView address);
    QString PeerAddress() const;

    // The key the record was entered under in the client map (written under g_csServer).
    QString Key() const;

    // Back to the state of a fresh connection: no storage, counters 0, no name.
    void Reset();

    // The connection's socket, -1 once closed, and a duplicate of it made when a send must
    // first wait for room: the port reports writability on the duplicate, readability on fd.
    // Every use of either, and `writeFdAdded`, are under ioLock.
    int fd = -1;
    int writeFd = -1;
    bool writeFdAdded = false;
    std::mutex ioLock;  // taken last, never held while waiting
    // One worker at a time reads a connection: 0 nobody, kReading one does, kReadAgain it
    // must look once more before it stops (bytes arrived meanwhile).
    static constexpr int kReading = 1;
    static constexpr int kReadAgain = 2;
    std::atomic<int> readState{0};
    // The peer closed or the connection failed, as a readiness report said: a short read then
    // does not end the reader's turn, so that the close behind the last bytes is read too.
    std::atomic<bool> hangup{false};
    // A writability armed in the completion port and not yet claimed. Whoever clears it (the
    // worker it is reported to, or the removal) drops the reference that arming took.
    std::atomic<bool> writeArmed{false};

    // Closes fd and writeFd, which takes the socket out of the completion port. ioLock held.
    void CloseSockets();
    CBuffer receiveBuffer;  // its lock is the record's receive lock
    CBuffer sendBuffer;     // its lock is the record's send lock
    uint8_t receiveArea[kReceiveAreaBytes];

    std::atomic<uint32_t> messagesReceived{0};
    std::atomic<uint32_t> messagesSent{0};
    std::atomic<uint32_t> bytesReceived{0};
    std::atomic<uint32_t> bytesSent{0};
    uint32_t resync = 0;  // under the receive lock

    // Under the send lock: the socket was full and the rest of the send buffer waits for room.
    bool sending = false;

    // Threads inside the read or send path and operations in flight for this record.
    std::atomic<int> refs{0};
    std::atomic<bool> removed{false};

private:
    friend class CIOCPServer;
    mutable std::mutex m_textLock;  // guards the three texts below
    char16_t m_name[kNameUnits] = {};
    char16_t m_peerAddress[kPeerAddressUnits] = {};
    QString m_key;
};

// Drops the hold that a posted task or an armed writability took, when it ends.
inline void Unref(ClientContext* c) {
    c->refs.fetch_sub(1, std::memory_order_release);
}

// Holds a record against reuse while a thread uses it; converts to the record pointer.
class ClientRef {
public:
    ClientRef() = default;
    explicit ClientRef(ClientContext* c) : m_c(c) {
        if (m_c) m_c->refs.fetch_add(1, std::memory_order_relaxed);
    }
    ClientRef(const ClientRef& o) : ClientRef(o.m_c) {}
    ClientRef(ClientRef&& o) noexcept : m_c(o.m_c) { o.m_c = nullptr; }
    ClientRef& operator=(ClientRef o) noexcept {
        std::swap(m_c, o.m_c);
        return *this;
    }
    ~ClientRef() {
        if (m_c) m_c->refs.fetch_sub(1, std::memory_order_release);
    }
    ClientContext* get() const { return m_c; }
    ClientContext* operator->() const { return m_c; }
    explicit operator bool() const { return m_c != nullptr; }

private:
    ClientContext* m_c = nullptr;
};
