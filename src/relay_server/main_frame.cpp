/*
 * Ties the life of the relay to one window. The constructor wires queue, settings, server and view
 * together, StartServer brings up the port, the IPC registration and the delivery thread in that
 * order, and StopRelay ends the running parts from closeEvent or the destructor. Client events
 * enter through OnServerEvent and leave as status texts in the delivery queue. Values from local
 * applications enter through event() and leave as binary sends or as a parsed handler that is run.
 */
#include "main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>

#include "about_dlg.h"
#include "corvane_folder.h"
#include "corvane_message.h"
#include "debug_log.h"
#include "delivery_queue.h"
#include "ipc_client.h"
#include "relay_app.h"
#include "relay_icon.h"
#include "send_dlg.h"
#include "server_view.h"
#include "session_folder.h"
#include "trace.h"

CMainFrame* g_pMainFrame = nullptr;

namespace {

// A message the delivery queue had no room for (an application that stopped reading).
void NoteQueueDrop(const QString& targetApp, std::size_t bytes) {
    CDebugLog::GetInstance()->Write(
        u"[DeliveryQueue]\t##Queue Full, Message Dropped##\t[App(%s)]"
        u"\t[%d bytes]",
        targetApp, static_cast<long long>(bytes));
    platform::Trace(QStringLiteral("delivery queue full: a message of %1 bytes for %2 dropped")
                        .arg(bytes)
                        .arg(targetApp));
}

}  // namespace

CMainFrame::CMainFrame(const QString& programFolder, DeliveryQueue* queue)
    : m_queue(queue), m_settings(ReadFrameSettings(programFolder)), m_server(programFolder) {
    g_pMainFrame = this;
    m_visibleFlag = m_settings.visible;
    // The queue may be null; the code below that uses it checks for that first.
    m_server.SetDeliveryQueue(m_queue);
    if (m_queue != nullptr) m_queue->SetDropNote(&NoteQueueDrop);
    setObjectName("mainFrame");
    setWindowIcon(RelayIcon());
    resize(400, 500);
    BuildMenu();
    m_view = new CIOCP_ServerView(this);
    // The window now owns the view and deletes it in the base class destructor, so StopRelay can
    // still use m_view when the destructor calls it.
    setCentralWidget(m_view);
    m_view->OnInitialUpdate();
    // Wider than 400 where the client list needs it to show every column.
    resize(std::max(width(), m_view->WidthForAllColumns()), height());
}

CMainFrame::~CMainFrame() {
    // Needed before the members go: destroying a std::thread that is still joinable terminates the
    // program. After a normal close this call does nothing.
    StopRelay();
    // Cleared only if it still points here, so that a frame created later keeps its own entry.
    if (g_pMainFrame == this) g_pMainFrame = nullptr;
}

void CMainFrame::BuildMenu() {
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Send...", this, [this] { OnSend(); })->setObjectName("actionSend");
    file->addSeparator();
    file->addAction("E&xit", this, [this] { close(); })->setObjectName("actionExit");
    QMenu* edit = menuBar()->addMenu("&Edit");
    // The text after the tab is only shown in the shortcut column. No key is bound to these
    // actions, and they stay disabled.
    for (const char* text : {"&Undo\tCtrl+Z", "Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V"}) {
        edit->addAction(text)->setEnabled(false);
    }
    QMenu* view = menuBar()->addMenu("&View");
    for (const char* text : {"&Toolbar", "&Status Bar"}) view->addAction(text)->setEnabled(false);
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("&About IOCP_Server...", this,
                    [] {
                        if (theApp) theApp->OnAppAbout();
                    })
        ->setObjectName("actionAbout");
}

// Qt's show() and hide() end up in this virtual, so the test here holds back a show wherever it
// was asked for. Hiding is let through whatever the flag says.
void CMainFrame::setVisible(bool visible) {
    // Hidden until VISIBLE or a show request allows it.
    if (visible && m_visibleFlag.load() == 0) return;
    QMainWindow::setVisible(visible);
}

intptr_t CMainFrame::OnShowServerWindow(intptr_t /*wParam*/, intptr_t lParam) {
    if (lParam == 3) {
        // Set before show(), which setVisible would otherwise ignore. The flag stays 1, so later
        // shows work too.
        m_visibleFlag = 1;
        show();
    }
    return 0;
}

CMainFrame::StartResult CMainFrame::StartServer(const platform::StopSignalWait& stop) {
    QElapsedTimer waited;
    waited.start();
    // A restarted copy starts before the old one has let go of the port.
    for (bool first = true;
         !m_server.Start(&CMainFrame::OnServerEvent, this, 10000, m_settings.port); first = false) {
        // Traced on the first failure only, since the loop may come round about 40 times.
        if (first) {
            platform::Trace(QStringLiteral("cannot listen on port %1 yet: %2; retrying for up to "
                                           "%3 ms")
                                .arg(m_settings.port)
                                .arg(QString::fromLocal8Bit(m_server.StartError()))
                                .arg(kPortRetryMs));
        }
        // Tested only after a failed attempt, so at least one try is made. The last try may begin
        // up to one 250 ms pause after the limit.
        if (waited.elapsed() >= kPortRetryMs) {
            // The queue name is taken only with the port: a copy that serves no agents must not
            // draw the local applications' messages away from the relay that does (newest
            // registration wins), so it ends instead.
            const QString why = QString::fromLocal8Bit(m_server.StartError());
            CDebugLog::GetInstance()->Write(u"Cannot listen on port %d: %s; ending",
                                            m_settings.port, why);
            platform::Report(QStringLiteral("cannot listen on port %1: %2; ending without taking "
                                            "the queue name \"%3\"")
                                 .arg(m_settings.port)
                                 .arg(why, m_settings.queueName));
            return StartResult::kCannotListen;
        }
        // This is also the pause between two attempts; a stop signal cuts the start short here,
        // before anything is registered.
        if (stop.For(250)) {
            platform::Trace(QStringLiteral("stop signal while waiting for port %1: the start ends")
                                .arg(m_settings.port));
            return StartResult::kStopped;
        }
    }
    QString ipcFolder;
    try {
        ConnectIPC(m_settings.queueName, this);
        // Reached only when ConnectIPC has not thrown, so a failed registration leaves the flag
        // false.
        m_ipcRegistered = true;
        ipcFolder = QString::fromStdString(corvane::FolderPath());
    } catch (const CorvaneError& e) {
        // The relay goes on: agents are served, but local applications cannot reach them.
        CDebugLog::GetInstance()->Write(u"ConnectIPC failed (%d): no local applications",
                                        int(e.Error()));
        std::string folder, reason;
        // Opening the folder here serves to tell two causes apart: the folder itself is refused,
        // or it is usable and only the name could not be registered.
        if (FAILED(corvane::OpenFolder(/*create=*/true, &folder, &reason))) {
            platform::Report(QStringLiteral("IPC folder %1 refused: %2; local applications "
                                            "cannot reach the relay")
                                 .arg(QString::fromStdString(corvane::FolderPath()),
                                      QString::fromStdString(reason)));
        } else {
            platform::Report(QStringLiteral("cannot register \"%1\" in the IPC folder %2 "
                                            "(error %3); local applications cannot reach the "
                                            "relay")
                                 .arg(m_settings.queueName, QString::fromStdString(folder))
                                 .arg(e.Error()));
        }
        ipcFolder = QStringLiteral("none");
    }
    const QString sessionFolder = platform::OpenSessionFolder();
    if (m_server.LocalPort() != 0) {
        // One line that says where the relay can be reached.
        platform::Report(
            QStringLiteral("listening on port %1 (every interface), IPC folder "
                           "%2, session folder %3")
                .arg(m_server.LocalPort())
                .arg(ipcFolder, sessionFolder.isEmpty() ? QStringLiteral("none") : sessionFolder));
        // A start without workers still returns kServing, so this report is what tells the
        // operator that agents get no answer.
        if (!m_server.WorkersRun()) {
            platform::Report(QStringLiteral("no worker threads run (THREAD=%1); agents are not "
                                            "served")
                                 .arg(m_server.m_nThread));
        }
    }
    // Started last: the early returns above then leave no thread behind to be joined.
    StartDeliveryThread();
    return StartResult::kServing;
}

void CMainFrame::StartDeliveryThread() {
    // A thread already started and not yet joined is kept. Assigning over a joinable std::thread
    // would terminate the program.
    if (m_queue == nullptr || m_delivery.joinable()) return;
    // Reset before the thread starts, because StopRelay leaves the flag at 1 and the new thread
    // would take that as its order to end.
    g_bStopDelivery = 0;
    m_delivery = std::thread(DeliveryThreadFunc, m_queue);
}

// Start was given the frame as its user pointer, which is how this static function finds its way
// back to it. Connects only add a row to the view; a disconnect also sends a status text to two
// applications. Other events are ignored.
void CMainFrame::OnServerEvent(void* user, ClientContext* client, UINT event) {
    auto* frame = static_cast<CMainFrame*>(user);
    CIOCP_ServerView* view = frame->m_view;
    if (view == nullptr) return;
    if (event == NC_CLIENT_CONNECT) {
        view->AddClient(client);
        return;
    }
    if (event != NC_CLIENT_DISCONNECT) return;
    const QString name = client->RegisteredName();
    // For queue vmqsvr and client abc this gives VMQ_STATUSMSG(?,vmqsvr,?,*)CLOSE,abc. Both values
    // go in with one arg() call, so a name that itself contains "%2" is not substituted again.
    const QString status =
        QString("VMQ_STATUSMSG(?,%1,?,*)CLOSE,%2").arg(frame->m_settings.queueName, name);
    CDebugLog* log = CDebugLog::GetInstance();
    if (frame->m_queue != nullptr) {
        auto item = std::make_unique<QueueItem>();
        if (item->SetText("VXServer", status) == 0) frame->m_queue->Push(std::move(item));
    }
    log->Write(u"<Client %s Disconnect>\t[%s]", name, status);
    if (frame->m_queue != nullptr) {
        // A second item is needed because Push took ownership of the first and each item names its
        // own target. An item whose SetText does not return 0 is not queued.
        auto item = std::make_unique<QueueItem>();
        if (item->SetText("Reflector", status) == 0) frame->m_queue->Push(std::move(item));
    }
    log->Write(u"NC_CLIENT_DISCONNECT %s", client->PeerAddress());
    view->RemoveClient(client);
}

bool CMainFrame::event(QEvent* e) {
    // The cast below is unchecked, so it relies on this type test.
    if (e->type() == CorvaneMessageType()) {
        OnCorvaneMessage(static_cast<CorvaneMessageEvent*>(e)->Value());
        return true;
    }
    return QMainWindow::event(e);
}

void CMainFrame::OnCorvaneMessage(const Variant& received) {
    const Variant value = received;  // the sender's value stays the sender's
    if (value.IsBytes()) {
        const QByteArray& packet = value.Bytes();
        // A packet without a whole header names no receiver; nothing is read past its end.
        if (packet.size() < kEnvelopeHeaderBytes) {
            platform::Trace("byte packet shorter than its header dropped");
            return;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(packet.constData());
        m_server.SendBinary(PacketReceiver(bytes, int(packet.size())), bytes, int(packet.size()));
        // In relay mode the same packet goes out a second time, to "#relay", whatever came of the
        // first send.
        if (m_server.m_bRelayMode.load() == 1) {
            m_server.SendBinary("#relay", bytes, int(packet.size()));
        }
        return;
    }
    if (value.IsText()) {
        platform::Trace(value.Text());
        // Text for which Parse returns null is dropped, with the trace above as its only sign. The
        // handler is destroyed as soon as Run returns.
        if (std::unique_ptr<CMail> mail = m_server.router.Parse(value.Text())) mail->Run(nullptr);
    }
}

void CMainFrame::OnSend() {
    CSendDlg dialog(this);
    // exec() runs its own event loop, so messages from local applications are still handled while
    // the dialog is open.
    dialog.exec();
}

// Does its work once; m_stopped turns the destructor's call after a close into a no-op. The flag
// is a plain bool, so this belongs on the UI thread.
void CMainFrame::StopRelay() {
    if (m_stopped) return;
    m_stopped = true;
    if (m_view) m_view->StopCounterTimer();
    // Raised before the queue is stopped, so that a delivery thread coming out of its wait already
    // finds it set.
    g_bStopDelivery = 1;
    if (m_queue) m_queue->Stop();
    // Joined rather than abandoned after a second: the queue it reads must outlive it. It is
    // short: the thread begins no new delivery after the flag, and one in flight ends within
    // its time limit.
    if (m_delivery.joinable()) m_delivery.join();
    m_server.Stop();
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    StopRelay();
    e->accept();
    // Closing the window does not end the program by itself, since main turns off quitting on the
    // last closed window. The call is queued so that quit runs after this handler has returned.
    QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
}
