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

void StopSignalWatcher::Drain() {
    signalfd_siginfo info;
    bool stopped = false;
    while (::read(m_fd.Get(), &info, sizeof info) == ssize_t(sizeof info)) stopped = true;
    if (stopped && m_onStop) m_onStop();
}

}  // namespace platform
