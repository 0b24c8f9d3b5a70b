/*
 * Sets up the process before its main window exists: display platform, blocked stop signals, Qt's
 * Korean texts. PrepareProgramStart must come first, because the signal descriptor and the pending
 * check both work on signals that are blocked.
 */
#include "app_start.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "trace.h"

namespace platform {

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

UniqueFd OpenStopSignalFd() {
    const sigset_t stop = StopSignalSet();
    return UniqueFd(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
}

StopSignalWait::StopSignalWait() : m_fd(OpenStopSignalFd()) {
    if (!m_fd.Valid()) Trace(QStringLiteral("stop signals: no signal descriptor for the start"));
}

// Polls without reading the descriptor, which leaves the signal pending. A negative ms counts as
// 0, a single look.
bool StopSignalWait::For(int ms) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    if (m_fd.Valid()) {
        pollfd p{m_fd.Get(), POLLIN, 0};
        for (;;) {
            // Rounded up: with 0.4 ms left, rounding down would poll for 0 ms and give up before
            // the time is over.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            const int n = ::poll(&p, 1, int(std::max<long long>(left.count(), 0)));
            if (n > 0) return true;
            if (n == 0) return false;
            if (errno != EINTR) break;
        }
    }
    // Without a usable descriptor the full time is slept, and a signal that came meanwhile is
    // found only afterwards.
    std::this_thread::sleep_until(until);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

void PrepareProgramStart() {
    // A variable that is set but empty counts as not set.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const sigset_t stop = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

bool InstallQtTranslations(const QString& folder) {
    const QString from =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // The unique_ptr frees the translator when loading fails.
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ko"), from)) {
        Trace(QStringLiteral("Qt translations: no qtbase_ko.qm in %1, standard buttons stay "
                             "English")
                  .arg(from));
        return false;
    }
    // installTranslator takes no ownership; after release the application object, as parent,
    // deletes the translator.
    QCoreApplication::installTranslator(translator.release());
    return true;
}

}  // namespace platform
