#pragma once
// The listening socket of this process's desktop layer, served by a thread of its own. It reads
// one request per connection, hands it to the handler and writes the reply once there is one.
// Every connection has a time limit (reading, waiting for the reply, writing); one past it is
// dropped, so the serving thread never waits on a peer or on the UI thread.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "desktop_wire.h"
#include "unique_fd.h"

namespace platform::desktop {

using Clock = std::chrono::steady_clock;

struct Caller {
    int64_t pid = 0;
    QString exe;                 // the kernel's /proc/<pid>/exe when the caller connected
    Clock::time_point deadline;  // when the caller stops waiting for the reply
};

class RequestServer {
public:
    // Runs on the serving thread: the reply now, or nullopt when it comes later through
    // Complete(token, ...).
    using Handler =
        std::function<std::optional<wire::Reply>(wire::Request, const Caller&, uint64_t token)>;

    // Listens at path (replacing a file left there by a dead process); null when it cannot.
    static std::unique_ptr<RequestServer> Start(const QString& path, Handler handler);
    // Stops and joins the serving thread; removes the socket file if it is still this one's.
    ~RequestServer();
    RequestServer(const RequestServer&) = delete;
    RequestServer& operator=(const RequestServer&) = delete;

    // Safe to call from any thread; a token whose connection is gone is ignored.
    void Complete(uint64_t token, wire::Reply reply);

private:
    RequestServer() = default;
    void Run();
    void Wake();

    std::string m_path;
    uint64_t m_dev = 0;
    uint64_t m_ino = 0;
    Handler m_handler;
    UniqueFd m_listen;
    UniqueFd m_wake;
    std::thread m_thread;

    std::mutex m_mutex;  // guards the two below
    bool m_stop = false;
    std::vector<std::pair<uint64_t, wire::Reply>> m_completed;
};

}  // namespace platform::desktop
