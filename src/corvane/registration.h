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
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "corvane_types.h"
#include "corvane_fd.h"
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
    static HRESULT Create(const QString& displayName, QObject* window,
                          std::unique_ptr<Registration>* out);
    // Stops the listening thread and removes the socket file while it is still this one's.
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    bool Post(const Variant& value) { return m_port->Post(value); }
    const std::string& SocketFile() const { return m_path; }

private:
    Registration() = default;
    void Run();
    void RemoveSocketFileIfOwn();

    std::shared_ptr<WindowPort> m_port;
    QMetaObject::Connection m_destroyed;
    std::string m_folder;
    std::string m_path;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    UniqueFd m_listen;
    UniqueFd m_wake;  // eventfd that ends the listening thread
    std::thread m_thread;
};

}  // namespace corvane
