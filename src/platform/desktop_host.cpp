/*
 * Carries out requests on this process's windows, whether they come from other processes or from
 * its own threads. Submit sorts them: those that need the UI thread wait in m_sent, the others are
 * checked, queued in m_posted and answered at once. Each queue has an eventfd whose notifier wakes
 * the UI thread; a UI thread waiting for another process empties m_sent too, while posted work
 * stays for the event loop. m_mutex guards both queues and the window entries, and is released
 * before a handler or a widget's show or close runs, since these may call back into the host.
 */
#include "desktop_host.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>

#include "session_folder.h"
#include "trace.h"

namespace platform::desktop {

namespace {

std::mutex g_hostMutex;  // guards g_host for threads other than the host's
Host* g_host = nullptr;

// Adds one to the counter. Several signals may collapse into one wake, which is why the Run
// methods go on until their queue is empty.
void Signal(const UniqueFd& fd) {
    const uint64_t one = 1;
    if (::write(fd.Get(), &one, sizeof one) < 0) Trace(QStringLiteral("desktop: cannot wake"));
}

// One read sets the counter back to zero, whatever it held. EAGAIN means it was zero already,
// which is usual when RunPosted calls RunSent.
void Drain(const UniqueFd& fd) {
    uint64_t count = 0;
    if (::read(fd.Get(), &count, sizeof count) < 0 && errno != EAGAIN) {
        Trace(QStringLiteral("desktop: cannot read a wake counter"));
    }
}

wire::Reply Fail(wire::Status s) {
    return {s, 0};
}
wire::Reply Ok(int64_t value = 0) {
    return {wire::Status::kOk, value};
}

}  // namespace

// Creates the host on first use, on the application's thread only, so two threads cannot both make
// one. After Teardown a new application object gets a new host.
Host* Host::Ensure() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        Trace(QStringLiteral("desktop: windows are published on the UI thread only"));
        return nullptr;
    }
    if (Host* h = OnThisThread()) return h;
    auto* h = new Host();
    // Post routines run first thing in the application object's destructor, while its event
    // dispatcher (which the notifiers need) still exists. They are called once, so each host
    // adds its own.
    qAddPostRoutine(&Host::Teardown);
    std::lock_guard lock(g_hostMutex);
    g_host = h;
    return h;
}

// Gives the host only to the thread it lives on; other threads reach it through With.
Host* Host::OnThisThread() {
    std::lock_guard lock(g_hostMutex);
    return g_host && g_host->thread() == QThread::currentThread() ? g_host : nullptr;
}

// f runs with g_hostMutex held, which keeps the host alive until f returns. The mutex is not
// recursive, so f must not call With, OnThisThread or Ensure.
bool Host::With(const std::function<void(Host&)>& f) {
    std::lock_guard lock(g_hostMutex);
    if (!g_host) return false;
    f(*g_host);
    return true;
}

void Host::Teardown() {
    Host* h = nullptr;
    {
        // Released before the delete, because the destructor takes the same mutex.
        std::lock_guard lock(g_hostMutex);
        h = g_host;
    }
    delete h;
}

// The eventfds are non-blocking so that Drain returns at once when nothing was signalled.
Host::Host()
    : m_sentWake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_postedWake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    m_sentNotifier = new QSocketNotifier(m_sentWake.Get(), QSocketNotifier::Read, this);
    m_postedNotifier = new QSocketNotifier(m_postedWake.Get(), QSocketNotifier::Read, this);
    QObject::connect(m_sentNotifier, &QSocketNotifier::activated, this, [this] { RunSent(); });
    QObject::connect(m_postedNotifier, &QSocketNotifier::activated, this, [this] { RunPosted(); });
}

Host::~Host() {
    {
        // Comes first: it waits for a With in progress, and later ones find no host.
        std::lock_guard lock(g_hostMutex);
        if (g_host == this) g_host = nullptr;
    }
    m_server.reset();       // joins the serving thread, which calls Submit
    delete m_sentNotifier;  // before the eventfds they watch are closed
    delete m_postedNotifier;
    std::deque<Task> sent, posted;
    std::vector<Entry> entries;
    {
        std::lock_guard lock(m_mutex);
        sent.swap(m_sent);
        posted.swap(m_posted);
        entries.swap(m_entries);
    }
    // Destroyed here, unlocked: a dropped task tells its waiter that no reply comes.
}

// The caller holds m_mutex, and the reference lasts only until m_entries changes. A new entry has
// id 0, so handlers can be set before the window is published.
Host::Entry& Host::EntryOf(QWidget* window) {
    for (Entry& e : m_entries) {
        if (e.widget == window) return e;
    }
    Entry& e = m_entries.emplace_back();
    e.widget = window;
    e.guard = window;
    // Direct: runs while the widget is being destroyed, before anything can reach it again.
    QObject::connect(window, &QObject::destroyed, this, [this, window] { Forget(window); });
    return e;
}

Host::Entry* Host::Published(uint32_t id) {
    // Entries that are not published carry id 0, so a request for window 0 would otherwise match
    // one of them. The caller holds m_mutex.
    if (id == 0) return nullptr;
    for (Entry& e : m_entries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

void Host::Forget(QWidget* window) {
    std::vector<Entry> gone;  // handlers are destroyed unlocked: they may capture anything
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // Matched by address, since the QPointer is already cleared when destroyed is emitted. An
        // entry left behind would pass its id and handlers to a later widget at the same address.
        if (it->widget == window) {
            gone.push_back(std::move(*it));
            m_entries.erase(it);
            break;
        }
    }
}

void Host::Publish(QWidget* window) {
    {
        std::lock_guard lock(m_mutex);
        Entry& e = EntryOf(window);
        // Publishing a window again keeps its id, so ids that others hold stay good.
        if (e.id == 0) {
            e.id = m_nextId++;
            // 0 means not published, so a counter that wraps goes on at 1.
            if (m_nextId == 0) m_nextId = 1;
        }
    }
    // Called without m_mutex: replacing the server joins its thread, which may be waiting for that
    // mutex in Submit. Called at each Publish, so a changed folder or an earlier failure is dealt
    // with here.
    EnsureServer();
}

// Keeps the entry and its handlers. The old id stops working at once, also for posts still queued,
// and a later Publish gives a new one.
void Host::Unpublish(QWidget* window) {
    std::lock_guard lock(m_mutex);
    for (Entry& e : m_entries) {
        if (e.widget == window) e.id = 0;
    }
}

void Host::SetMessageHandler(QWidget* window, MessageHandler handler) {
    auto h = handler ? std::make_shared<const MessageHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_mutex);
    // The swap leaves the old handler in h, which outlives the lock, so it is destroyed unlocked.
    // A call in progress holds its own reference, so a handler may replace itself.
    EntryOf(window).onMessage.swap(h);
}

void Host::SetCopyDataHandler(QWidget* window, CopyDataHandler handler) {
    auto h = handler ? std::make_shared<const CopyDataHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_mutex);
    EntryOf(window).onCopyData.swap(h);
}

void Host::EnsureServer() {
    const QString folder = OpenSessionFolder();
    // The session folder can change while the process runs (the environment names it): the
    // windows are then served from the folder that others look in now.
    if (m_server && folder == m_serverFolder) return;
    if (folder.isEmpty()) return;  // tried again at the next Publish
    m_server.reset();
    m_serverFolder = folder;
    // Ties each reply to the server that took the request. If a request arrives under generation 1
    // and the folder changes before it is answered, the reply finds generation 2 and is dropped.
    const uint64_t generation = ++m_serverGeneration;
    m_server = RequestServer::Start(
        folder + QStringLiteral("/%1.sock").arg(::getpid()),
        [this, generation](wire::Request r, const Caller& caller, uint64_t token) {
            return Submit(std::move(r), caller.exe, caller.deadline,
                          [this, generation, token](wire::Reply reply) {
                              // A reply for a server since replaced has no one to go to.
                              if (m_server && m_serverGeneration == generation) {
                                  // Runs in a sent task on the UI thread, where EnsureServer also
                                  // runs, so m_server needs no lock.
                                  m_server->Complete(token, reply);
                              }
                          });
        });
}

// A returned value is the final answer. nullopt means that done is called later on the UI thread,
// or is destroyed uncalled if the host goes first.
std::optional<wire::Reply> Host::Submit(wire::Request r, QString callerExe,
                                        Clock::time_point deadline, Done done) {
    if (!wire::RunsOnUiThread(r)) return Queue(r);
    Push(m_sent, m_sentWake,
         {[this, r = std::move(r), exe = std::move(callerExe), deadline, done = std::move(done)] {
             // A sender that gave up must not see its request act later.
             done(Clock::now() >= deadline ? Fail(wire::Status::kExpired) : Execute(r, exe));
         }});
    return std::nullopt;
}

// For the UI thread's own requests: queueing one that needs this thread and then waiting for it
// would block the thread on itself.
wire::Reply Host::Run(const wire::Request& r, const QString& callerExe) {
    return wire::RunsOnUiThread(r) ? Execute(r, callerExe) : Queue(r);
}

void Host::Push(std::deque<Task>& queue, const UniqueFd& wake, std::vector<Task> tasks) {
    if (tasks.empty()) return;
    {
        std::lock_guard lock(m_mutex);
        for (Task& t : tasks) queue.push_back(std::move(t));
    }
    // Signalled only after the tasks are in the queue; a wake that came earlier could be drained
    // while the queue was still empty, and the tasks would lie there.
    Signal(wake);
}

void Host::RunSent() {
    // Drained before the queue is read: a task added later signals again, so it is not missed.
    Drain(m_sentWake);
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_sent.empty()) return;
            task = std::move(m_sent.front());
            m_sent.pop_front();
        }
        // Run unlocked and already out of the queue, so a task that leads back into RunSent goes
        // on with the next one and none runs twice.
        task();
    }
}

void Host::RunPosted() {
    Drain(m_postedWake);
    for (;;) {
        // Senders who wait go before posted work, at each step: with P1 and P2 posted and S1 sent
        // while P1 runs, the order is P1, S1, P2.
        RunSent();
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty()) return;
            task = std::move(m_posted.front());
            m_posted.pop_front();
        }
        task();  // one at a time: a handler may run a nested event loop
    }
}

// Null when the id is not published or the widget is gone. Callers use the result on the UI
// thread, where the QPointer can be trusted to follow the widget.
QPointer<QWidget> Host::WidgetOf(uint32_t id) {
    std::lock_guard lock(m_mutex);
    const Entry* e = Published(id);
    return e ? e->guard : QPointer<QWidget>();
}

// Looks the window up again at delivery. If it was unpublished or lost its handler since the post,
// the message is dropped, though the sender was told it was queued.
void Host::Deliver(uint32_t id, const QString& message, intptr_t wParam, intptr_t lParam) {
    std::shared_ptr<const MessageHandler> handler;
    {
        std::lock_guard lock(m_mutex);
        const Entry* e = Published(id);
        if (!e || !e->guard) return;
        handler = e->onMessage;
    }
    if (handler) (*handler)(message, wParam, lParam);
}

// May run on any thread, so it reads entries but touches no widget. The reply tells only that the
// work was queued.
wire::Reply Host::Queue(const wire::Request& r) {
    std::vector<Task> tasks;
    wire::Reply reply = Ok();
    if (r.op == wire::Op::kClose) {
        std::lock_guard lock(m_mutex);
        if (!Published(r.window)) return Fail(wire::Status::kNoWindow);
        tasks.push_back([this, id = r.window] {
            if (const QPointer<QWidget> w = WidgetOf(id)) w->close();
        });
    } else {
        const std::optional<QString> message = wire::FromUtf16Le(r.payload);
        if (!message || (r.op != wire::Op::kPost && r.op != wire::Op::kBroadcast)) {
            return Fail(wire::Status::kBadRequest);
        }
        const auto deliver = [this, &tasks, &message, &r](uint32_t id) {
            // Everything is captured by value, because the request and the text may be gone when
            // the task runs.
            tasks.push_back([this, id, m = *message, w = r.a, l = r.b] {
                Deliver(id, m, intptr_t(w), intptr_t(l));
            });
        };
        std::lock_guard lock(m_mutex);
        if (r.op == wire::Op::kPost) {
            const Entry* e = Published(r.window);
            if (!e) return Fail(wire::Status::kNoWindow);
            if (!e->onMessage) return Fail(wire::Status::kNoHandler);
            deliver(e->id);
        } else {
            // With entries of id 0, 3 and 7, where only 7 lacks a handler, one task is made and
            // the value is 1.
            for (const Entry& e : m_entries) {
                if (e.id != 0 && e.onMessage) deliver(e.id);
            }
            reply.value = int64_t(tasks.size());
        }
    }
    // Tasks are collected under the lock and pushed after it, since Push takes m_mutex itself.
    Push(m_posted, m_postedWake, std::move(tasks));
    return reply;
}

// Runs on the UI thread without m_mutex held by the caller.
wire::Reply Host::Execute(const wire::Request& r, const QString& callerExe) {
    switch (r.op) {
        case wire::Op::kFind: {
            const std::optional<QString> text = wire::FromUtf16Le(r.payload);
            if (!text) return Fail(wire::Status::kBadRequest);
            std::vector<std::pair<uint32_t, QPointer<QWidget>>> published;
            {
                std::lock_guard lock(m_mutex);
                for (const Entry& e : m_entries) {
                    if (e.id != 0) published.emplace_back(e.id, e.guard);
                }
            }
            // The lowest id wins among equal titles. The entries' own order would not do: a window
            // published again keeps its place but gets a higher id.
            std::sort(published.begin(), published.end(),
                      [](const auto& x, const auto& y) { return x.first < y.first; });
            for (const auto& [id, w] : published) {
                if (w && w->isWindow() && w->windowTitle() == *text) return Ok(id);
            }
            return Fail(wire::Status::kNoWindow);
        }
        case wire::Op::kSend:
        case wire::Op::kCopyData: {
            // Copies keep the handlers alive even if the call replaces them or destroys the
            // window.
            std::shared_ptr<const MessageHandler> onMessage;
            std::shared_ptr<const CopyDataHandler> onCopyData;
            {
                std::lock_guard lock(m_mutex);
                const Entry* e = Published(r.window);
                if (!e || !e->guard) return Fail(wire::Status::kNoWindow);
                onMessage = e->onMessage;
                onCopyData = e->onCopyData;
            }
            if (r.op == wire::Op::kCopyData) {
                if (!onCopyData) return Fail(wire::Status::kNoHandler);
                // The number travels as a signed value and is turned back here:
                // 18446744073709551615 arrives as -1 and is restored.
                return Ok((*onCopyData)(uint64_t(r.a), r.payload, callerExe));
            }
            if (!onMessage) return Fail(wire::Status::kNoHandler);
            const std::optional<QString> message = wire::FromUtf16Le(r.payload);
            if (!message) return Fail(wire::Status::kBadRequest);
            return Ok((*onMessage)(*message, intptr_t(r.a), intptr_t(r.b)));
        }
        case wire::Op::kShow: {
            const QPointer<QWidget> w = WidgetOf(r.window);
            if (!w) return Fail(wire::Status::kNoWindow);
            switch (r.a) {
                case SW_HIDE:
                    w->setVisible(false);
                    return Ok();
                case SW_SHOWNA:
                    ShowWithoutActivating(w);
                    return Ok();
                case SW_SHOWNORMAL:
                case SW_SHOW:
                    // The reply says that setVisible was called, not that the window is now
                    // visible.
                    w->setVisible(true);
                    return Ok();
                default:
                    return Fail(wire::Status::kBadRequest);
            }
        }
        case wire::Op::kClose: {
            const QPointer<QWidget> w = WidgetOf(r.window);
            if (!w) return Fail(wire::Status::kNoWindow);
            // A closeEvent that refuses still counts as done: the sender learns that the close was
            // handled, not that the window is gone.
            w->close();
            return Ok();
        }
        case wire::Op::kPost:
        case wire::Op::kBroadcast:
            break;
    }
    return Queue(r);
}

}  // namespace platform::desktop
