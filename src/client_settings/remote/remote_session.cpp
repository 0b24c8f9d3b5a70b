/*
 * Runs the connection to the edited client through a relay. Open registers, asks for the client's
 * two files and starts a watchdog that the first byte packet stops. Outgoing payloads are wrapped
 * in an envelope and queued for the sender, with blocks from pages first paced by the outgoing
 * ring, whose timer is this object. Incoming packets arrive as Qt events and are offered in turn
 * to the catalogue reader, the exception-list reader and the record walk; the host hears of the
 * first catalogue written and of records meant for pages.
 */
#include "remote/remote_session.h"

#include <QThread>
#include <QTimerEvent>
#include <memory>
#include <new>

#include "corvane_message.h"
#include "ipc_client.h"
#include "remote/remote_files.h"
#include "trace.h"

namespace xvui {
namespace {

constexpr char16_t kRegistration[] = u"xvui_s";
constexpr char16_t kRelay[] = u"vmqsvr";

}  // namespace

RemoteSession::RemoteSession(const QString& clientName, const QString& serverFolder,
                             const QString& computerName, RemoteHost* host)
    : m_clientName(clientName),
      m_serverFolder(serverFolder),
      m_computerName(computerName),
      m_host(host),
      m_outgoing(this, [this](QByteArrayView block) { SendToClient(block); }) {}

RemoteSession::~RemoteSession() {
    // Bounded whatever the relay does: a send still in flight after the wait is cut off.
    m_sender.Stop();
    // Close clears m_registered before it disconnects, so a session closed earlier, even with a
    // failure, is not unregistered a second time.
    if (m_registered) Close();
}

bool RemoteSession::Open() {
    try {
        ConnectIPC(QString::fromUtf16(kRegistration), this);
    } catch (const std::exception& e) {
        platform::Trace(
            QStringLiteral("XVUI: register failed: %1").arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
    m_registered = true;
    // A request is just the tag with no content, and the client's reply begins with the same tag.
    // The list is asked for first: if the replies keep that order, its file is in place when the
    // catalogue triggers the building of the window.
    SendToClient(TagBytes(kExceptReplyTag));
    SendToClient(TagBytes(kCatalogReplyTag));
    m_watchdog.start(int(watchdog.count()), this);
    return true;
}

bool RemoteSession::Close() {
    m_registered = false;
    try {
        DisconnectIPC();
    } catch (const std::exception& e) {
        platform::Trace(
            QStringLiteral("XVUI: unregister failed: %1").arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
    return true;
}

// Returns 0 only when memory runs out while the packet is built. A sender that does not start, a
// client name too long for its field or an item that is refused drops the packet and still gives
// 1, so 1 is no proof of sending.
int RemoteSession::SendToClient(QByteArrayView payload) {
    std::optional<QByteArray> packet;
    try {
        packet = BuildEnvelopePacket(m_clientName, payload);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!m_sender.Start()) return 1;
    if (!packet) return 1;
    auto item = std::make_unique<QueueItem>();
    // The item is addressed to the relay; the client's name travels only inside the envelope.
    // SetBinary reports success as 0.
    if (item->SetBinary(QString::fromUtf16(kRelay),
                        reinterpret_cast<const uint8_t*>(packet->constData()),
                        int(packet->size())) != 0) {
        return 1;
    }
    m_queue.Push(std::move(item));
    return 1;
}

int RemoteSession::SendExecuteBySystem(const QString& body) {
    const std::optional<QString> text = ExecuteBySystemText(m_computerName, m_clientName, body);
    if (!text) {
        platform::Trace(QStringLiteral("XVUI: text command for this client not sent"));
        return 1;
    }
    auto item = std::make_unique<QueueItem>();
    if (item->SetText(QString::fromUtf16(kRelay), *text) == 0) m_queue.Push(std::move(item));
    return 1;
}

int RemoteSession::PushCatalog(bool versionIsNt) {
    // Returning before the read matters, since TakeCatalogPush deletes the file it reads.
    if (!versionIsNt) return 0;
    const std::optional<QByteArray> block = TakeCatalogPush(m_serverFolder);
    if (!block) return 0;
    SendToClient(*block);
    return 1;
}

int RemoteSession::PushExceptionList(std::chrono::milliseconds settle) {
    // The folder command goes out before the list is looked for, so it is sent even when there
    // turns out to be no list to push.
    SendExecuteBySystem(ExceptFolderCommandBody(QString::fromUtf16(kSystemFolder)));
    // The agent makes the folder meanwhile; the window is hidden by now.
    QThread::msleep(static_cast<unsigned long>(settle.count()));
    const std::optional<QByteArray> block = TakeExceptionListPush(m_serverFolder);
    if (!block) return 0;
    SendToClient(*block);
    return 1;
}

int RemoteSession::PushDataFile() {
    const std::optional<QByteArray> block = ReadDataFilePush(m_serverFolder);
    if (!block) return 0;
    SendToClient(*block);
    return 1;
}

void RemoteSession::Receive(const Variant& value) {
    // A value that is not bytes, or is null, is ignored and leaves the watchdog running.
    if (!value.IsBytes() || value.Bytes().isNull()) return;
    // Any packet at all shows that the client answers.
    m_watchdog.stop();
    const QByteArray& bytes = value.Bytes();
    const std::optional<QByteArrayView> payload = PayloadOf(bytes);
    // A packet shorter than the 230-byte header carries nothing to read, yet it has already
    // stopped the watchdog.
    if (!payload) return;
    switch (WriteCatalogReply(m_serverFolder, *payload)) {
        case ReplyOutcome::Written:
            // A later reply rewrites the files but never rebuilds the window over full tables.
            if (!m_catalogSeen) {
                m_catalogSeen = true;
                m_host->CatalogArrived();
            }
            return;
        case ReplyOutcome::Dropped:
            return;
        case ReplyOutcome::NotMine:
            break;
    }
    // A list reply whose file could not be written ends here too, so its content is never walked
    // as records.
    if (WriteExceptionListReply(m_serverFolder, *payload) != ReplyOutcome::NotMine) return;
    WalkRecords(*payload, [this](const char* record) {
        // Records that are rejected or merely kept go no further, and the walk continues with the
        // next one.
        const RecordRing::Result r = m_records.Take(record);
        if (r.outcome == RecordRing::Outcome::ForPages) m_host->RecordForPages(r.head, r.data);
    });
}

bool RemoteSession::event(QEvent* e) {
    if (e->type() == CorvaneMessageType()) {
        Receive(static_cast<CorvaneMessageEvent*>(e)->Value());
        return true;
    }
    return QObject::event(e);
}

void RemoteSession::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_sendTimer.timerId()) {
        m_outgoing.OnTimer();
    } else if (e->timerId() == m_watchdog.timerId()) {
        // Stopped before the host is told, because a QBasicTimer repeats: a host that shows a
        // message and runs an event loop would otherwise be called again while the message is
        // open.
        m_watchdog.stop();
        m_host->ClientSilent();
    } else {
        QObject::timerEvent(e);
    }
}

void RemoteSession::Arm(std::chrono::milliseconds delay) {
    // Starting a QBasicTimer that is already running replaces its old interval, which gives the
    // restart the ring expects. It would repeat, but OutgoingRing::OnTimer calls Kill first,
    // making each arming a single shot.
    m_sendTimer.start(int(delay.count()), this);
}

void RemoteSession::Kill() {
    m_sendTimer.stop();
}

}  // namespace xvui
