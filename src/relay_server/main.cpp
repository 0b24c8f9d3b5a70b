// VMQServer, headless: the relay network core with its settings, serving until SIGINT or
// SIGTERM. Texts and byte packets from clients are traced until message routing lands.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>

#include "debug_log.h"
#include "iocp_server.h"
#include "relay_settings.h"
#include "trace.h"

namespace {

class TraceHandoff : public FrameHandoff {
public:
    void OnClientText(ClientContext* client, const QString& text) override {
        platform::Trace(client->Key() + " text: " + text);
    }
    void OnClientPacket(ClientContext* client, const QString& targetApp, const uint8_t*,
                        int size) override {
        platform::Trace(client->Key() + QString(" packet for %1, %2 bytes").arg(targetApp).arg(size));
    }
};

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

    TraceHandoff handoff;
    CIOCPServer server(folder);
    server.SetFrameHandoff(&handoff);
    if (!server.Start(&OnServerEvent, nullptr, 10000, settings.port)) {
        std::fprintf(stderr, "VMQServer: cannot listen on port %d\n", settings.port);
        return 1;
    }
    std::fprintf(stderr, "VMQServer: listening on port %d\n", server.LocalPort());

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}
