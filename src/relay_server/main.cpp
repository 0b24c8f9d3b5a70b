// VMQServer: the relay. Runs with or without a display; with none it uses Qt's offscreen
// platform. SIGINT and SIGTERM close it as its window's close does; while its start waits (for
// an older copy to close, for the port) they end the start there, with nothing taken.
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>

#include "app_start.h"
#include "main_frame.h"
#include "program_stop.h"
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
    platform::PrepareProgramStart();
    signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();

    QApplication application(argc, argv);
    platform::InstallQtTranslations();
    application.setQuitOnLastWindowClosed(false);
    CIOCP_ServerApp app(RelayProgramFolder(), application.arguments());
    if (!app.InitInstance()) return app.ExitCode();

    const platform::StopSignalWatcher stop([&]() -> QWidget* { return app.Frame(); });
    return application.exec();
}
