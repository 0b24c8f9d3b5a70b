/*
 * Shows the relay's state in a window and turns its buttons and timers into calls on the server of
 * g_pMainFrame. Client arrivals and departures pass through Post into one inbox guarded by
 * m_inboxLock, and DrainInbox runs them on the UI thread in posting order. Each row carries its
 * client pointer and address as item data, by which refreshes and removals find what they need.
 * The constructor only builds widgets and timers; OnInitialUpdate must follow to open the log,
 * size the columns and start the timers.
 */
#include "server_view.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include "debug_log.h"
#include "dialog_units.h"
#include "ini_profile.h"
#include "main_frame.h"
#include "paths.h"
#include "process_start.h"
#include "relay_app.h"
#include "relay_settings.h"

Q_DECLARE_METATYPE(ClientContext*)

namespace {

constexpr int kListTop = 80;

QLabel* FramedNumber(QWidget* parent, const char* name) {
    auto* label = new QLabel("0", parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Box);
    return label;
}

}  // namespace

// splitCommand keeps a quoted part together, so a program path with blanks must come in quotes:
// /opt/my relay/server without them would start /opt/my. An empty line starts nothing and gives 0.
// The show mode and the handle flag have no effect.
int LaunchProcess(const QString& commandLine, int /*showMode*/, bool /*inheritHandles*/) {
    QStringList parts = QProcess::splitCommand(commandLine);
    if (parts.isEmpty()) return 0;
    const QString program = parts.takeFirst();
    return platform::StartProcess(program, parts) != 0 ? 32 : 0;
}

CIOCP_ServerView::CIOCP_ServerView(QWidget* parent) : QWidget(parent) {
    setObjectName("serverView");
    const auto place = PlaceInDialogUnits;
    place(new QLabel("Thread Count:", this), 8, 8, 45, 8);
    m_threadCount = FramedNumber(this, "threadCount");
    place(m_threadCount, 58, 8, 28, 12);
    place(new QLabel("Threads Busy:", this), 8, 24, 47, 8);
    m_busyCount = FramedNumber(this, "busyCount");
    place(m_busyCount, 58, 24, 28, 12);
    place(new QLabel("Total Count :", this), 7, 41, 42, 8);
    m_totalCount = FramedNumber(this, "totalCount");
    place(m_totalCount, 58, 40, 28, 12);
    m_echo = new QCheckBox("&Echo Mode", this);
    m_echo->setObjectName("echoMode");
    place(m_echo, 90, 22, 53, 17);
    place(new QLabel("Com Name", this), 91, 12, 37, 8);
    m_comName = new QLineEdit(this);
    m_comName->setObjectName("comName");
    place(m_comName, 129, 9, 40, 14);
    m_show = new QPushButton("Show!!", this);
    m_show->setObjectName("showClient");
    place(m_show, 172, 9, 35, 14);
    m_hide = new QPushButton("Hide", this);
    m_hide->setObjectName("hideClient");
    place(m_hide, 172, 24, 35, 14);
    // The list gets no place here; resizeEvent gives it the room below the counters.
    m_list = new QTreeWidget(this);
    m_list->setObjectName("clientList");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    setMinimumSize(DialogSize(this, 215, 235));

    connect(m_echo, &QCheckBox::clicked, this, [this] { OnEchoMode(); });
    connect(m_show, &QPushButton::clicked, this, [this] { OnShowClient(); });
    connect(m_hide, &QPushButton::clicked, this, [this] { OnHideClient(); });

    m_refresh = new QTimer(this);
    m_refresh->setInterval(4000);
    // One shot, because OnTimer starts it again when a refresh is done, so refreshes cannot pile
    // up behind a slow one.
    m_refresh->setSingleShot(true);
    connect(m_refresh, &QTimer::timeout, this, [this] { OnTimer(kTimerRefresh); });
    m_clientCount = new QTimer(this);
    m_clientCount->setInterval(60000);
    connect(m_clientCount, &QTimer::timeout, this, [this] { OnTimer(kTimerClientCount); });
    m_restart = new QTimer(this);
    m_restart->setObjectName("restartTimer");
    m_restart->setSingleShot(true);
    connect(m_restart, &QTimer::timeout, this, [this] { OnTimer(kTimerRestart); });
    m_clock = [] { return QDateTime::currentDateTime(); };
}

void CIOCP_ServerView::OnInitialUpdate() {
    CDebugLog* log = CDebugLog::GetInstance();
    log->InitFrom(theApp ? theApp->ProgramFolder() : RelayProgramFolder());
    m_list->setHeaderLabels({"Client", "Msgs Received", "Msgs Sent", "Msg Size Received",
                             "Msg Size Sent", "Connect Time"});
    // Each column as wide as its heading or the widest value it can hold (an IPv4 peer key, a
    // 32-bit counter, a connect time), whichever is wider, in the font the list has here.
    const char* const widest[] = {"255.255.255.255_65535", "4294967295", "4294967295",
                                  "4294967295",            "4294967295", "20991231_235959"};
    // An item's text sits between two focus-frame margins, as the item delegate lays it out.
    const int margins =
        2 * (m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 1);
    const QFontMetricsF metrics(m_list->font());
    for (int c = 0; c < 6; ++c) {
        const int value =
            int(std::ceil(metrics.horizontalAdvance(QString::fromLatin1(widest[c])))) + margins;
        m_list->header()->resizeSection(c, std::max(m_list->header()->sectionSizeHint(c), value));
    }
    m_refresh->start();
    m_clientCount->start();
    m_restartPeriod = ReadRerun(theApp ? theApp->ProgramFolder() : RelayProgramFolder());
    // Only periods above ten seconds count: 10000 leaves the restart off, 10001 starts its timer,
    // and 0 or a negative value means no restart.
    if (m_restartPeriod > 10000) {
        m_restart->setInterval(m_restartPeriod);
        m_restart->start();
    }
}

void CIOCP_ServerView::SetTimerPeriods(int refreshMs, int clientCountMs) {
    m_refresh->setInterval(refreshMs);
    m_clientCount->setInterval(clientCountMs);
    if (m_refresh->isActive()) m_refresh->start();
    if (m_clientCount->isActive()) m_clientCount->start();
}

void CIOCP_ServerView::StopCounterTimer() { m_refresh->stop(); }

QString CIOCP_ServerView::Stamp() const {
    return m_clock().toString("yyyyMMdd_HHmmss");
}

void CIOCP_ServerView::AddClient(ClientContext* client) {
    // On the listener thread: take what the row shows now, while the record is this client's.
    const QString key = client->Key();
    const QString address = key.section(u'_', 0, 0);
    client->SetPeerAddress(address);
    CDebugLog::GetInstance()->Write(u"<Client %s Connect>", key);
    const Row row{client, key, address};
    Post([this, row] { AddRow(row); });
}

void CIOCP_ServerView::Post(std::function<void()> work) {
    bool wake;
    {
        std::lock_guard g(m_inboxLock);
        // Work found in the inbox means that a DrainInbox call is already queued, so only the post
        // that fills an empty inbox queues one. Three posts before the UI thread gets there cost
        // one event.
        wake = m_inbox.empty();
        m_inbox.push_back(std::move(work));
    }
    if (wake) QMetaObject::invokeMethod(this, [this] { DrainInbox(); }, Qt::QueuedConnection);
}

void CIOCP_ServerView::DrainInbox() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard g(m_inboxLock);
        // Swapping empties the inbox under the lock and lets the work run without it, so posting
        // threads are not held up and the work may itself call Post, which then finds an empty
        // inbox and queues the next drain.
        work.swap(m_inbox);
    }
    for (auto& w : work) w();
}

void CIOCP_ServerView::AddRow(const Row& row) {
    const int count = m_list->topLevelItemCount();
    if (!theApp || theApp->MultipleInstance() != 1) {
        for (int i = m_list->topLevelItemCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* item = m_list->topLevelItem(i);
            const QString address = item->data(0, Qt::UserRole + 1).toString();
            if (!address.isEmpty() && address == row.address) {
                CDebugLog::GetInstance()->Write(u"<Deleting Client %s's old Connection Data>",
                                                row.key);
                delete item;
            }
        }
    }
    auto* item = new QTreeWidgetItem(QStringList{row.key, {}, {}, {}, {}, Stamp()});
    item->setData(0, Qt::UserRole, QVariant::fromValue(row.client));
    item->setData(0, Qt::UserRole + 1, row.address);
    m_list->addTopLevelItem(item);
    m_totalCount->setText(QString::number(count + 1));
}

void CIOCP_ServerView::RemoveClient(ClientContext* client) {
    // Possibly on a thread that holds the server's global lock: never wait for the UI thread.
    Post([this, client] { RemoveRow(client); });
}

void CIOCP_ServerView::RemoveRow(ClientContext* client) {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        // The pointer is compared and not followed, as this runs some time after RemoveClient was
        // called. Finding no row is normal: AddRow may have removed it already for a newer
        // connection from the same address.
        if (item->data(0, Qt::UserRole).value<ClientContext*>() == client) {
            delete item;
            return;
        }
    }
}

void CIOCP_ServerView::OnTimer(int timer) {
    CMainFrame* frame = g_pMainFrame;
    if (frame == nullptr) return;
    CIOCPServer& server = frame->Server();
    switch (timer) {
        case kTimerRefresh: {
            m_refresh->stop();
            const QString live = QString::number(server.m_nLiveWorkers.load());
            const QString busy = QString::number(server.m_nBusyWorkers.load());
            // With every worker busy the numbers on screen stay as they are and the next try comes
            // one period later. With m_nThread at 3, two busy workers still allow a refresh, three
            // do not.
            if (server.m_nBusyWorkers.load() == server.m_nThread) {
                m_refresh->start();
                return;
            }
            if (frame->VisibleFlag() == 1) {
                for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
                    QTreeWidgetItem* item = m_list->topLevelItem(i);
                    auto* c = item->data(0, Qt::UserRole).value<ClientContext*>();
                    if (c == nullptr) continue;
                    item->setText(1, QString::number(c->messagesReceived.load()));
                    item->setText(2, QString::number(c->messagesSent.load()));
                    item->setText(3, QString::number(c->bytesReceived.load()));
                    item->setText(4, QString::number(c->bytesSent.load()));
                }
            }
            m_threadCount->setText(live);
            m_busyCount->setText(busy);
            m_refresh->start();
            break;
        }
        case kTimerClientCount: {
            if (frame->WriteCountFlag() != 1) break;
            const QString folder =
                theApp ? theApp->ProgramFolder() : platform::paths::ExecutableFolder();
            // The time stamp is the key, so a write one minute later adds an entry instead of
            // replacing the last one.
            platform::ini::WriteString(folder + "VMQCurrentClientCount.ini", "CLIENTCOUNT",
                                       Stamp(), m_totalCount->text().left(259));
            break;
        }
        case kTimerRestart: {
            // The quotes keep a path with blanks in one piece for splitCommand. The new process is
            // started first and the close is only queued, so both programs run for a moment.
            LaunchProcess(QString("\"%1\"").arg(QCoreApplication::applicationFilePath()), 5, false);
            QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
            break;
        }
        default:
            break;
    }
}

void CIOCP_ServerView::SendVisibility(const char* body) {
    CMainFrame* frame = g_pMainFrame;
    if (frame == nullptr) return;
    // With "pc7" typed, the text is SET_VMQCLIENT(aa,aa,pc7,vmqcnt)visible. Both values go into
    // one arg call, so a typed "%2" stays plain text. When Parse returns null, nothing is run.
    const QString text = QString("SET_VMQCLIENT(aa,aa,%1,vmqcnt)%2").arg(m_comName->text(), body);
    if (std::unique_ptr<CMail> mail = frame->Server().router.Parse(text)) mail->Run(nullptr);
}

void CIOCP_ServerView::OnShowClient() { SendVisibility("visible"); }
void CIOCP_ServerView::OnHideClient() { SendVisibility("invisible"); }

// Flips the server's echo state without reading the box. The clicked signal comes from clicks and
// not from setChecked, so ticking the box from code would leave the two out of step.
void CIOCP_ServerView::OnEchoMode() {
    if (g_pMainFrame) g_pMainFrame->Server().ToggleEcho();
}

// Gives the right width once OnInitialUpdate has sized the columns. The scroll bar counts even
// while it is hidden, so its appearance does not cover the last column.
int CIOCP_ServerView::WidthForAllColumns() const {
    return m_list->header()->length() + 2 * m_list->frameWidth() +
           m_list->verticalScrollBar()->sizeHint().width();
}

void CIOCP_ServerView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // 80 pixels down, or below the counters when the font makes them taller.
    const int top = std::max(kListTop, m_totalCount->geometry().bottom() + 6);
    m_list->setGeometry(0, top, width(), std::max(0, height() - top));
}
