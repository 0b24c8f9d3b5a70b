#pragma once
// The sending side of the desktop layer: asks other processes of the session through their
// sockets, all at once, within one time limit.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "desktop_server.h"
#include "desktop_wire.h"

namespace platform::desktop {

// While waiting: when fd turns readable, run() is called (see Host::RunSent).
struct WhileWaiting {
    int fd = -1;
    std::function<void()> run;
};

// The processes with a socket in folder, lowest pid first, this process left out.
std::vector<int64_t> PeerPids(const QString& folder);

// Sends request (encoded, with its length) to each process of pids at once and collects the
// replies until deadline; a process that does not answer in time, closes, or is not the user's
// own gets nullopt. A socket whose owner provably died (connection refused, no such process)
// is removed. Every process not yet answered gets nullopt as soon as giveUpFd (when not -1) is
// readable; nothing is sent when it is already. Any thread.
std::vector<std::optional<wire::Reply>> ExchangeMany(
    const QString& folder, const std::vector<int64_t>& pids, const QByteArray& request,
    Clock::time_point deadline, const WhileWaiting& whileWaiting = {}, int giveUpFd = -1);

}  // namespace platform::desktop
