#pragma once
// The connection of a server-mode run to the edited client: registered as "xvui_s" with the
// IPC component, it sends every payload as a packet to the relay's "vmqsvr" through its own
// sender thread and takes the client's answers apart: the file replies are written into the
// server folder, the records go to the pages. It also paces the pages' data for the client and
// watches for the client's first answer.
//
// Threads: every operation on the UI thread (the thread that owns the object); the sender
// thread only pops the queue and delivers.

#include <QBasicTimer>
#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

#include "delivery_queue.h"
#include "remote/outgoing_ring.h"
#include "remote/remote_packets.h"
#include "sender_thread.h"

namespace xvui {

// What the run tells its window.
class RemoteHost {
public:
    virtual ~RemoteHost() = default;
    // A record for every page: its 16-byte head and its kept data.
    virtual void RecordForPages(const RecordHead& head, const char* data) = 0;
    // The first catalogue reply of the run has been written.
    virtual void CatalogArrived() = 0;
    // No packet came within the watchdog's time.
    virtual void ClientSilent() = 0;
};

class RemoteSession : public QObject, private PageSendTimer {
public:
    static constexpr std::chrono::milliseconds kWatchdog{10000};

    // host must outlive the session.
    RemoteSession(const QString& clientName, const QString& serverFolder,
                  const QString& computerName, RemoteHost* host);
    // Stops the sender thread and waits for it; items still queued are freed, never sent.
    ~RemoteSession() override;

    // Registers "xvui_s", sends the exception-list and catalogue requests and arms the
    // watchdog. false (nothing sent, no watchdog) when the registration failed: no answer
    // could reach the run.
    bool Open();
    // Ends the registration; false (traced) when that failed.
    bool Close();

    // Queues payload as one packet to the client. Returns 1, or 0 when it cannot be copied;
    // a packet whose header cannot be built (a client name too long) is dropped silently.
    int SendToClient(QByteArrayView payload);
    // Queues the agent's text command with body; 1, also when it was not sent (see
    // ExecuteBySystemText).
    int SendExecuteBySystem(const QString& body);

    // A page's data for the client (the outgoing ring); 1, or 0 for no data or a full ring.
    int HandOver(QByteArrayView data) { return m_outgoing.HandOver(data); }

    // The pushes of the close; 1 sent, 0 not sent. The catalogue is pushed only when
    // versionIsNt; the exception list asks the agent for its folder first and waits `settle`.
    int PushCatalog(bool versionIsNt);
    int PushExceptionList(std::chrono::milliseconds settle = std::chrono::milliseconds(3000));
    int PushDataFile();

    // Handles one delivered value as the "Corvane_Message" reception does.
    void Receive(const Variant& value);

    bool WatchdogArmed() const { return m_watchdog.isActive(); }
    void StopWatchdog() { m_watchdog.stop(); }
    const RecordRing& Records() const { return m_records; }
    // Tests shorten the watchdog.
    std::chrono::milliseconds watchdog = kWatchdog;

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void Arm(std::chrono::milliseconds delay) override;
    void Kill() override;

    const QString m_clientName;
    const QString m_serverFolder;
    const QString m_computerName;
    RemoteHost* m_host;
    bool m_registered = false;
    bool m_catalogSeen = false;
    RecordRing m_records;
    OutgoingRing m_outgoing;
    QBasicTimer m_sendTimer;  // pages' data
    QBasicTimer m_watchdog;
    // Declared before the sender: the sender is stopped (in the destructor) before it goes.
    DeliveryQueue m_queue{kProgramQueueMaximum};
    SenderThread m_sender{m_queue, QStringLiteral("XVUI")};
};

}  // namespace xvui
