// VMQServer, headless: the relay with its settings, serving agents until SIGINT or SIGTERM.
// Agents register and get their keep-alive answers; their texts and byte packets reach the
// applications on this PC through the IPC component.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>

#include <thread>

#include "debug_log.h"
#include "delivery_queue.h"
#include "iocp_server.h"
#include "relay_settings.h"
#include "trace.h"

namespace {

void OnServerEvent(void*, ClientContext* client, UINT event) {
    platform::Trace((event == NC_CLIENT_CONNECT ? "connect " : "disconnect ") + client->Key());
}

// Every agent holds a socket: allow as many as the system lets this process have.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // inherited by every thread
    signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();

    const QString folder = RelayProgramFolder();
    CDebugLog::GetInstance()->Init();
    const FrameSettings settings = ReadFrameSettings(folder);

    // Texts and packets from agents reach applications on this PC through one thread.
    DeliveryQueue queue(kRelayQueueMaximum);
    std::thread delivery(DeliveryThreadFunc, &queue);
    CIOCPServer server(folder);
    server.SetDeliveryQueue(&queue);
    if (!server.Start(&OnServerEvent, nullptr, 10000, settings.port)) {
        std::fprintf(stderr, "VMQServer: cannot listen on port %d\n", settings.port);
        g_bStopDelivery = 1;
        queue.Stop();
        delivery.join();
        return 1;
    }
    std::fprintf(stderr, "VMQServer: listening on port %d\n", server.LocalPort());

    int signal = 0;
    sigwait(&stopSignals, &signal);
    g_bStopDelivery = 1;
    queue.Stop();
    delivery.join();
    server.Stop();
    return 0;
}
