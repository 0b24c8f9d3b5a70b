// The read and send paths of CIOCPServer: what the workers run for each connection.
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "debug_log.h"
#include "delivery_queue.h"
#include "iocp_server.h"
#include "scoped_lock.h"
#include "trace.h"

namespace {

// Writes what the socket takes now: the count, or -1 when the connection failed.
ssize_t SendNow(int fd, const uint8_t* data, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
        const ssize_t sent = ::send(fd, data + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return -1;
        }
        done += uint32_t(sent);
    }
    return done;
}

constexpr uint32_t kFrameHeaderBytes = 4 + kMarkerBytes;

// A frame's length (little-endian) and marker.
void WriteFrameHeader(uint8_t* out, uint32_t n, const char16_t* marker) {
    const uint8_t le[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    std::memcpy(out, le, 4);
    std::memcpy(out + 4, marker, kMarkerBytes);
}

void AppendFrameHeader(CBuffer& buffer, uint32_t n, const char16_t* marker) {
    uint8_t header[kFrameHeaderBytes];
    WriteFrameHeader(header, n, marker);
    buffer.Append(header, kFrameHeaderBytes);
}

}  // namespace

bool CIOCPServer::OnClientReading(ClientContext* c, uint32_t n) {
    ScopedLock lock(c->receiveBuffer.Lock(), "OnClientReading");
    // A removed record keeps no bytes: its buffers were freed at release (or are about to be).
    if (c->removed) return true;
    if (n == 0 || n > uint32_t(kReceiveAreaBytes)) {
        Send2(c, QString::fromUtf16(kGoodbye));
        RemoveStaleClient(c, FALSE);
        return false;
    }
    // One worker reads a connection at a time (ReadUntilEmpty), so chunks are appended and
    // their frames handled in order.
    AppendChunk(c->receiveBuffer, c->resync, c->receiveArea, n);

    bool echoed = false;
    const CutResult result = CutFrames(
        c->receiveBuffer, c->resync,
        [&](const uint8_t* block, int32_t length) { HandleFrame(c, block, length, echoed); });
    if (result == CutResult::kBadLength) {
        platform::Trace("frame length out of range from " + c->Key());
        RemoveStaleClient(c, FALSE);
    }
    if (c->removed) c->receiveBuffer.Clear();
    return !echoed;
}

void CIOCPServer::HandleFrame(ClientContext* c, const uint8_t* block, int32_t n, bool& echoed) {
    c->messagesReceived.fetch_add(1, std::memory_order_relaxed);
    c->bytesReceived.fetch_add(uint32_t(n), std::memory_order_relaxed);

    // One reading of the echo flag per frame: a toggle in between must not echo an empty text.
    const bool echo = m_echo.load();
    QString echoText;
    switch (GetFrameKind(block, n)) {
        case kFrameText: {
            const QString text = FrameText(block, n);
            if (echo) echoText = text;
            if (std::unique_ptr<CMail> mail = router.Parse(text)) mail->Run(c);
            break;
        }
        case kFrameBytes: {
            const uint8_t* body = block + kMarkerBytes;
            const int size = n - kMarkerBytes;
            // A packet without a whole header names no application.
            if (size < kEnvelopeHeaderBytes) {
                platform::Trace("byte packet shorter than its header dropped");
                break;
            }
            if (m_context.queue == nullptr) break;
            auto item = std::make_unique<QueueItem>();
            const QString app = PacketTargetApp(body, size);
            if (item->SetBinary(app, body, size) != 0 || !m_context.queue->Push(std::move(item))) {
                platform::Trace("byte packet for " + app + " not queued");
            }
            break;
        }
        default:
            break;
    }
    if (echo) {
        const QString key = c->Key();
        platform::Trace("Send Data in Onclient Reading");
        platform::Trace(key);
        Send1(key, echoText);
        echoed = true;
    }
}

bool CIOCPServer::IsBypassed(const QString& message) const {
    for (const QString& entry : m_settings.bypass) {
        if (message.contains(entry, Qt::CaseSensitive)) {
            if (m_settings.showBypassedTextLog == 1) {
                CDebugLog::GetInstance()->Write(u"Bypassed%s", message);
            }
            return true;
        }
    }
    return false;
}

void CIOCPServer::Send1(const QString& name, const QString& text) {
    if (m_kill) return;
    ClientRef c = FindClient(name);
    if (platform::TraceEnabled()) platform::Trace("Send Step1" + name);
    if (!c) {
        platform::Trace("[Send] IOCP Server Send Fail");
        return;
    }
    SendText(c.get(), text, SendKind::kSend1);
}

void CIOCPServer::Send2(ClientContext* c, const QString& text) {
    if (m_kill || c == nullptr) return;
    SendText(c, text, SendKind::kSend2);
}

void CIOCPServer::SendText(ClientContext* c, const QString& text, SendKind kind) {
    if (4 + kMarkerBytes + uint64_t(text.size()) * 2 > kMaxWaitingSendBytes) {
        DropLargeFrame(c, 4 + kMarkerBytes + uint64_t(text.size()) * 2);
        return;
    }
    const uint32_t n = uint32_t(kMarkerBytes + text.size() * 2);
    bool appended = false;
    int sendError = 0;     // the written-at-once frame failed: the connection is gone
    uint32_t waiting = 0;  // set when the frame would pass what may wait for this client
    uint32_t length;
    {
        ScopedLock lock(c->sendBuffer.Lock(),
                        kind == SendKind::kSend1 ? "::Send1" : "::Send2 ClientContext");
        if (kind == SendKind::kSend1 && platform::TraceEnabled()) {
            platform::Trace(QString::asprintf("SendBuffer2:%d,%d  ",
                                              int(c->receiveBuffer.GetLength()),
                                              int(c->sendBuffer.GetLength())));
        }
        const bool checkText = !m_settings.bypass.isEmpty() || m_settings.showSentTextLog == 1;
        const QString message = checkText ? QStringLiteral("vmqst") + text : QString();
        if (c->removed) {
            // gone: nothing is kept for it
        } else if (!m_settings.bypass.isEmpty() && IsBypassed(message)) {
            // withheld: neither sent nor counted
        } else if (!c->sending && c->sendBuffer.GetLength() == 0 && 4 + n <= kStackFrameBytes) {
            // Nothing waits before this frame: it is made here and written at once, and only
            // what the socket does not take goes to the send buffer.
            uint8_t frame[kStackFrameBytes];
            WriteFrameHeader(frame, n, u"vmqst");
            std::memcpy(frame + kFrameHeaderBytes, text.utf16(), size_t(text.size()) * 2);
            ssize_t sent = -1;
            {
                std::lock_guard io(c->ioLock);
                sent = c->fd >= 0 ? SendNow(c->fd, frame, 4 + n) : -1;
                if (sent < 0) sendError = c->fd >= 0 ? errno : EBADF;
            }
            if (sent >= 0) {
                if (uint32_t(sent) < 4 + n)
                    c->sendBuffer.Append(frame + sent, 4 + n - uint32_t(sent));
                appended = true;
            }
        } else if (uint64_t(c->sendBuffer.GetLength()) + 4 + n > kMaxWaitingSendBytes) {
            waiting = c->sendBuffer.GetLength();
        } else {
            AppendFrameHeader(c->sendBuffer, n, u"vmqst");
            c->sendBuffer.Append(text.utf16(), uint32_t(text.size() * 2));
            appended = true;
        }
        if (appended && m_settings.showSentTextLog == 1) {
            CDebugLog::GetInstance()->Write(kind == SendKind::kSend1 ? u"Sent1_%s" : u"Sent2_%s",
                                            message);
        }
        length = c->sendBuffer.GetLength();
    }
    if (kind == SendKind::kSend1 && platform::TraceEnabled()) platform::Trace("vmqst" + text);
    if (waiting != 0) {
        RemoveSlowClient(c, waiting, 4 + n);
    } else if (sendError != 0) {
        platform::Trace(QString::asprintf("ErrorCode = %d", sendError));
        RemoveStaleClient(c, FALSE);
    } else if (length > 0) {
        OnClientWriting(c, length);
    }
    if (kind == SendKind::kSend2) platform::Trace("Send2 done");
    if (appended) {
        c->messagesSent.fetch_add(1, std::memory_order_relaxed);
        c->bytesSent.fetch_add(uint32_t(5 + text.size()), std::memory_order_relaxed);
    }
}

void CIOCPServer::SendBinary(const QString& name, const uint8_t* bytes, int size) {
    if (m_kill || size < 0) return;
    ClientRef c = FindClient(name);
    if (!c) return;
    const uint64_t frame = 4 + uint64_t(kMarkerBytes) + uint64_t(size);
    if (frame > kMaxWaitingSendBytes) {
        DropLargeFrame(c.get(), frame);
        return;
    }
    uint32_t length;
    uint32_t waiting = 0;
    {
        ScopedLock lock(c->sendBuffer.Lock(), "SendBinary");
        if (c->removed) return;
        if (c->sendBuffer.GetLength() + frame > kMaxWaitingSendBytes) {
            waiting = c->sendBuffer.GetLength();
        } else {
            AppendFrameHeader(c->sendBuffer, uint32_t(size + kMarkerBytes), u"vmqbn");
            c->sendBuffer.Append(bytes, uint32_t(size));
        }
        length = c->sendBuffer.GetLength();
    }
    if (waiting != 0) {
        RemoveSlowClient(c.get(), waiting, uint32_t(frame));
        return;
    }
    OnClientWriting(c.get(), length);
    c->messagesSent.fetch_add(1, std::memory_order_relaxed);
    c->bytesSent.fetch_add(uint32_t(size), std::memory_order_relaxed);
}

void CIOCPServer::RemoveSlowClient(ClientContext* c, uint32_t waiting, uint32_t frame) {
    // An agent that stops reading must cost neither memory without end nor the time of those
    // sending to it: it is cut off, and its disconnect is announced as any other.
    CDebugLog::GetInstance()->Write(
        u"<Client %s Removed>\t[%s: %ld bytes wait to be sent, %ld more would pass the limit]",
        c->RegisteredName(), c->Key(), long(waiting), long(frame));
    platform::Trace("client " + c->Key() + " removed: it does not read what is sent to it");
    RemoveStaleClient(c, FALSE);
}

void CIOCPServer::DropLargeFrame(ClientContext* c, uint64_t frame) {
    // Larger than any frame the relay takes from an agent: the receiver is not at fault.
    CDebugLog::GetInstance()->Write(u"<Client %s Send Dropped>\t[%s: a frame of %ld bytes]",
                                    c->RegisteredName(), c->Key(), long(frame));
    platform::Trace("a frame too large to send dropped for " + c->Key());
}

void CIOCPServer::ReleaseBuffers(ClientContext* c) {
    {
        std::lock_guard r(c->receiveBuffer.Lock());
        if (c->removed) c->receiveBuffer.Clear();
    }
    std::lock_guard s(c->sendBuffer.Lock());
    if (c->removed) {
        c->sendBuffer.Clear();
        c->sending = false;
    }
}

bool CIOCPServer::OnClientWriting(ClientContext* c, uint32_t n) {
    ScopedLock lock(c->sendBuffer.Lock(), "OnClientWriting");
    if (n == 0) return true;
    if (c->sendBuffer.GetLength() == 0) {
        c->sendBuffer.Clear();
        return true;
    }
    // A remainder already waits for room: what was buffered meanwhile goes after it.
    if (c->sending) return true;
    if (!PostWrite(c)) {
        platform::Trace(QString::asprintf("ErrorCode = %d", errno));
        RemoveStaleClient(c, FALSE);
    }
    return false;
}

bool CIOCPServer::PostWrite(ClientContext* c) {
    std::lock_guard io(c->ioLock);
    if (c->fd < 0) return false;
    // What the socket takes at once is written from this thread: handing it to a worker
    // would cost a wake-up for every message. Only a remainder waits for room.
    // What went out leaves the buffer once, at the end: removing each chunk from the front
    // would move the rest of a large buffer once per chunk.
    const uint32_t length = c->sendBuffer.GetLength();
    uint32_t done = 0;
    while (done < length) {
        const uint32_t chunk = std::min<uint32_t>(length - done, kMaxSendChunk);
        const ssize_t sent = SendNow(c->fd, c->sendBuffer.GetData(done), chunk);
        if (sent < 0) return false;
        done += uint32_t(sent);
        if (uint32_t(sent) < chunk) break;  // the socket is full
    }
    c->sendBuffer.Discard(done);
    if (c->sendBuffer.GetLength() == 0) {
        c->sendBuffer.Clear();
        return true;
    }
    if (c->writeFd < 0) {
        c->writeFd = ::fcntl(c->fd, F_DUPFD_CLOEXEC, 0);
        if (c->writeFd < 0) return false;
    }
    c->sending = true;
    c->refs.fetch_add(1, std::memory_order_relaxed);
    c->writeArmed.store(true, std::memory_order_release);
    if (!m_port->ArmWritable(c->writeFd, c, c->writeFdAdded)) {
        c->writeArmed.store(false, std::memory_order_relaxed);
        c->sending = false;
        Unref(c);
        return false;
    }
    return true;
}

void CIOCPServer::OnWritable(ClientContext* c) {
    if (!c->writeArmed.exchange(false, std::memory_order_acq_rel)) return;
    bool failed = false;
    {
        std::lock_guard lock(c->sendBuffer.Lock());
        c->sending = false;
        if (c->sendBuffer.GetLength() > 0 && !PostWrite(c)) failed = true;
    }
    if (failed) platform::Trace(QString::asprintf("ErrorCode = %d", errno));
    if (failed && !m_kill) RemoveStaleClient(c, FALSE);
    Unref(c);
}
