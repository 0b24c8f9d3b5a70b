// VXTools: the administration tool. Runs with or without a display; with none it uses Qt's
// offscreen platform. SIGTERM closes its dialog as the close box does.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "single_instance_guard.h"
#include "vxtools_app.h"

int main(int argc, char** argv) {
    // Made before anything else, held until the program ends.
    static const SingleInstanceGuard guard(QString::fromUtf16(kAdminToolGuardName));

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    QApplication application(argc, argv);
    QStringList arguments = application.arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    CVXToolsApp app(guard, arguments, [] { return 1; });

    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier notifier(signals, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info;
        [[maybe_unused]] auto n = ::read(signals, &info, sizeof info);
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        if (QWidget* main = app.MainWindow()) main->close();
    });
    const int result = app.InitInstance();
    ::close(signals);
    return result;
}
