#include "app_start.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTranslator>
#include <QtGlobal>
#include <memory>

#include "trace.h"

namespace platform {
namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void PrepareProgramStart() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

bool InstallQtTranslations(const QString& folder) {
    const QString from =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ko"), from)) {
        Trace(QStringLiteral("Qt translations: no qtbase_ko.qm in %1, standard buttons stay "
                             "English")
                  .arg(from));
        return false;
    }
    QCoreApplication::installTranslator(translator.release());
    return true;
}

StopSignalWatcher::StopSignalWatcher(std::function<void()> onStop) : m_onStop(std::move(onStop)) {
    const sigset_t stop = StopSignals();
    m_fd = UniqueFd(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!m_fd.Valid()) {
        Trace(QStringLiteral("stop signals: no signal descriptor"));
        return;
    }
    m_notifier = new QSocketNotifier(m_fd.Get(), QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
}

StopSignalWatcher::~StopSignalWatcher() {
    // The notifier must let go of the descriptor before it is closed.
    delete m_notifier;
    m_notifier = nullptr;
}

namespace {

// Ends the process by signo's default action, as if it had never been caught.
[[noreturn]] void EndBySignal(int signo) {
    ::signal(signo, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signo);
    ::_exit(128 + signo);  // only should the default action not end it
}

}  // namespace

void StopSignalWatcher::Drain() {
    signalfd_siginfo info;
    int signo = 0;
    while (::read(m_fd.Get(), &info, sizeof info) == ssize_t(sizeof info)) {
        signo = int(info.ssi_signo);
    }
    if (signo == 0 || !m_onStop) return;
    if (m_stopping) {
        Report(
            QStringLiteral("second stop signal while the first one is handled: ending now, "
                           "nothing saved"));
        EndBySignal(signo);
    }
    m_stopping = true;
    m_onStop();
    m_stopping = false;
}

}  // namespace platform
