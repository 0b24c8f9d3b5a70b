#include "program_stop.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "app_start.h"
#include "trace.h"

namespace platform {
namespace {

int g_closesHeld = 0;
int g_questionsUp = 0;
std::uint64_t g_closeSerial = 0;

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

// The window on top that runs a loop of its own: a popup menu (run by exec, it stands over any
// modal window), else a modal window.
QWidget* TopWindow() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    return QApplication::activeModalWidget();
}

// Every popup menu and modal window above main, top down. Each one's own run (its exec) returns
// once this handler has, so that the code that opened it sees a cancel. One that would not go
// stops it.
void DismissModalWindows(QWidget* main) {
    std::vector<QPointer<QWidget>> tried;
    while (QWidget* top = TopWindow()) {
        if (top == main) return;
        for (const QPointer<QWidget>& t : tried) {
            if (t == top) return;  // it would not go
        }
        tried.emplace_back(top);
        if (auto* dialog = qobject_cast<QDialog*>(top)) {
            dialog->reject();
        } else {
            top->close();
        }
    }
}

}  // namespace

CloseUnderWay::CloseUnderWay() {
    if (g_closesHeld++ == 0) ++g_closeSerial;
}

CloseUnderWay::~CloseUnderWay() {
    --g_closesHeld;
}

bool CloseUnderWay::Held() {
    return g_closesHeld > 0;
}

std::uint64_t CloseUnderWay::Serial() {
    return Held() ? g_closeSerial : 0;
}

CloseQuestion::CloseQuestion() {
    ++g_questionsUp;
}

CloseQuestion::~CloseQuestion() {
    --g_questionsUp;
}

bool CloseQuestion::Up() {
    return g_questionsUp > 0;
}

StopSignalWatcher::StopSignalWatcher(std::function<QWidget*()> mainWindow)
    : m_mainWindow(std::move(mainWindow)) {
    m_fd = OpenStopSignalFd();
    if (!m_fd.Valid()) {
        Trace(QStringLiteral("stop signals: no signal descriptor"));
        return;
    }
    m_notifier = new QSocketNotifier(m_fd.Get(), QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
    QCoreApplication::instance()->installEventFilter(this);
}

StopSignalWatcher::~StopSignalWatcher() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    // The notifier must let go of the descriptor before it is closed.
    delete m_notifier;
    m_notifier = nullptr;
}

void StopSignalWatcher::Drain() {
    signalfd_siginfo info;
    int signo = 0;
    while (::read(m_fd.Get(), &info, sizeof info) == ssize_t(sizeof info)) {
        signo = int(info.ssi_signo);
    }
    if (signo == 0) return;
    const std::uint64_t underWay = CloseUnderWay::Serial();
    if (m_stopping || (underWay != 0 && m_leftToClose == underWay)) {
        Report(
            QStringLiteral("second stop signal while the first one is handled: ending now, "
                           "nothing saved"));
        EndBySignal(signo);
    }
    if (underWay != 0) {
        // Its question is up, or it is on its way to its end: asking again would ask twice.
        m_leftToClose = underWay;
        Trace(QStringLiteral("stop signal: the close under way goes on"));
        if (!CloseQuestion::Up()) {
            m_stopping = true;
            DismissModalWindows(m_mainWindow ? m_mainWindow() : nullptr);
            m_stopping = false;
        }
        return;
    }
    m_stopping = true;
    Stop();
    m_stopping = false;
    m_leftToClose = CloseUnderWay::Serial();
}

bool StopSignalWatcher::DismissingForClose() const {
    const std::uint64_t underWay = CloseUnderWay::Serial();
    if (underWay == 0 || CloseQuestion::Up()) return false;
    // The close that a signal found, or the one it started (it runs within that signal's stop).
    return underWay == m_leftToClose || m_stopping;
}

bool StopSignalWatcher::eventFilter(QObject* watched, QEvent* event) {
    // A box that a close told to stop opens after the signal (past its question, whenever) goes
    // as those up at the signal went. Its own run has not started yet: the dismissal waits for it.
    if (event->type() == QEvent::Show && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow() && DismissingForClose()) {
        QTimer::singleShot(0, this, [this] {
            if (!DismissingForClose()) return;
            Trace(QStringLiteral("stop signal: a box of the close under way dismissed"));
            const bool stopping = m_stopping;
            m_stopping = true;
            DismissModalWindows(m_mainWindow ? m_mainWindow() : nullptr);
            m_stopping = stopping;
        });
    }
    return QObject::eventFilter(watched, event);
}

void StopSignalWatcher::Stop() {
    QWidget* main = m_mainWindow ? m_mainWindow() : nullptr;
    DismissModalWindows(main);
    if (main) {
        main->close();
    } else {
        // Before the main window (at a start prompt, say) the start simply ends.
        QCoreApplication::exit(0);
    }
}

}  // namespace platform
