// VMQServer: the relay. Runs with or without a display; with none it uses Qt's offscreen
// platform. SIGINT and SIGTERM close it as its window's close does.
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "main_frame.h"
#include "relay_app.h"
#include "relay_settings.h"

namespace {

// Every agent holds a socket: allow as many as the system lets this process have.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Blocked before any thread starts, so that only the signal descriptor sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();

    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    CIOCP_ServerApp app(RelayProgramFolder(), application.arguments());
    if (!app.InitInstance()) return app.ExitCode();

    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier notifier(signals, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info;
        [[maybe_unused]] auto n = ::read(signals, &info, sizeof info);
        if (app.Frame()) app.Frame()->close();
    });
    const int result = application.exec();
    ::close(signals);
    return result;
}
