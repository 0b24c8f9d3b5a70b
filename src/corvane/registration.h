#pragma once
// A registration: a listening Unix socket at D/<display name> and the thread that reads
// records from its senders and posts each value to the registered window.
//
// Threads: Create and the destructor on the window's thread; Post from any thread. The
// listening thread never blocks on one sender: every socket is non-blocking and polled.

#include <sys/types.h>

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "corvane_fd.h"
#include "corvane_types.h"
#include "variant.h"

class QObject;

namespace corvane {

// The registered window as far as the listening thread may reach it. The window's destroyed()
// handler takes the same lock, so a post that saw the window alive completes before the
// window's posted events are discarded.
class WindowPort {
public:
    explicit WindowPort(QObject* window) : m_window(window) {}
    // Posts value as "Corvane_Message"; false when the window is gone. Any thread.
    bool Post(const Variant& value);
    void Forget();

private:
    std::mutex m_mutex;
    QPointer<QObject> m_window;
};

class Registration {
public:
    // At most this many senders are served at once; more wait in the listen backlog.
    static constexpr int kMaxConnections = 128;

    // Binds D/displayName, taking the name from any earlier registration (live or left by a
    // dead process), and starts listening. E_INVALIDARG for a name the folder rules refuse,
    // E_ACCESSDENIED for a refused folder, E_FAIL when the socket cannot be placed.
    //
    // The name belongs to the newest live registration: each one holds a claim file in D
    // (".claim.<generation>.<display name>", locked while it lives), and one whose socket file
    // was replaced or removed places its socket again as soon as the file is gone or dead and
    // no newer live claim of the name remains. A live socket of another program is left alone.
    static HRESULT Create(const QString& displayName, QObject* window,
                          std::unique_ptr<Registration>* out);
    // Stops the listening thread and removes the socket file while it is still this one's.
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    bool Post(const Variant& value) { return m_port->Post(value); }
    const std::string& SocketFile() const { return m_path; }

    // How often a registration that lost its name looks whether it may take it back, besides
    // every removal in D. Tests shorten it. Any thread.
    static void SetTakeBackCheckInterval(std::chrono::milliseconds interval);

private:
    Registration() = default;
    void Run();
    // On the listening thread: places the socket again when the name is free for it.
    void TakeBackIfDue();
    void RemoveSocketFileIfOwn();

    std::shared_ptr<WindowPort> m_port;
    QMetaObject::Connection m_destroyed;
    std::string m_folder;
    std::string m_path;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    UniqueFd m_listen;
    UniqueFd m_wake;   // eventfd that ends the listening thread
    UniqueFd m_watch;  // inotify on D: a removal may free the name
    UniqueFd m_claim;  // the claim file, locked shared for the registration's life
    std::string m_claimPath;
    uint64_t m_generation = 0;
    bool m_retrySoon = false;  // the last take-back found the folder locked
    std::thread m_thread;
};

}  // namespace corvane
