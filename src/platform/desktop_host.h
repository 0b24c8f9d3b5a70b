#pragma once
// This process's side of the desktop layer: the windows it publishes, the queues of work for
// its UI thread, and the server that takes requests from other processes. One per process, made
// on the UI thread at its first use and ended with the application object.
//
// Work for the UI thread is kept in two queues, each with an eventfd watched by a
// QSocketNotifier: synchronous requests (whose sender waits) run before posted ones, and also
// run while this UI thread itself waits for another process, as Windows delivers sent messages
// during SendMessage; so two processes that send to each other do not both wait out their time.

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "desktop.h"
#include "desktop_server.h"
#include "desktop_wire.h"
#include "unique_fd.h"

namespace platform::desktop {

class Host : public QObject {
public:
    using Task = std::function<void()>;
    using Done = std::function<void(wire::Reply)>;

    // UI thread: the host, made when there is none yet; null without an application object or
    // off its thread.
    static Host* Ensure();
    // The host when called on its UI thread, else null. The host stays alive while its own
    // thread runs the caller.
    static Host* OnThisThread();
    // Calls f under the lock that keeps the host alive; false when there is none. Any thread.
    static bool With(const std::function<void(Host&)>& f);

    ~Host() override;

    // UI thread.
    void Publish(QWidget* window);
    void Unpublish(QWidget* window);
    void SetMessageHandler(QWidget* window, MessageHandler handler);
    void SetCopyDataHandler(QWidget* window, CopyDataHandler handler);
    // Carries out a request of this process at once: synchronous ones inline, others queued.
    wire::Reply Run(const wire::Request& r, const QString& callerExe);
    // Runs the waiting synchronous requests; used while this thread waits for another process.
    void RunSent();
    int SentWakeFd() const { return m_sentWake.Get(); }

    // Any thread. Operations that do not wait are queued and answered at once; synchronous ones
    // are queued for the UI thread, which calls done with the reply (kExpired when deadline has
    // passed by then), and nullopt is returned. A task dropped unrun destroys done uncalled.
    std::optional<wire::Reply> Submit(wire::Request r, QString callerExe,
                                      Clock::time_point deadline, Done done);

private:
    struct Entry {
        QWidget* widget = nullptr;  // identity only; the widget is reached through guard
        QPointer<QWidget> guard;    // UI thread only
        uint32_t id = 0;            // 0 while not published
        std::shared_ptr<const MessageHandler> onMessage;
        std::shared_ptr<const CopyDataHandler> onCopyData;
    };

    explicit Host();
    static void Teardown();

    Entry& EntryOf(QWidget* window);  // m_mutex held
    Entry* Published(uint32_t id);    // m_mutex held
    void Forget(QWidget* window);
    void EnsureServer();
    wire::Reply Execute(const wire::Request& r, const QString& callerExe);
    wire::Reply Queue(const wire::Request& r);
    void Deliver(uint32_t id, const QString& message, intptr_t wParam, intptr_t lParam);
    QPointer<QWidget> WidgetOf(uint32_t id);
    void RunPosted();
    void Push(std::deque<Task>& queue, const UniqueFd& wake, std::vector<Task> tasks);

    UniqueFd m_sentWake;
    UniqueFd m_postedWake;
    QSocketNotifier* m_sentNotifier = nullptr;
    QSocketNotifier* m_postedNotifier = nullptr;
    std::unique_ptr<RequestServer> m_server;  // UI thread
    QString m_serverFolder;                   // UI thread: where m_server listens
    uint64_t m_serverGeneration = 0;          // UI thread: counts the servers started

    std::mutex m_mutex;  // guards everything below
    std::vector<Entry> m_entries;
    uint32_t m_nextId = 1;
    std::deque<Task> m_sent;
    std::deque<Task> m_posted;
};

}  // namespace platform::desktop
