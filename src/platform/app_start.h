#pragma once
// What every program does first: choose a display platform and take SIGINT/SIGTERM off the
// default path, so that they close the main window as its close box does.

#include <QObject>
#include <functional>

#include "unique_fd.h"

class QSocketNotifier;

namespace platform {

// Call first in main, before QApplication and before any thread starts. With none of
// DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM set, Qt's offscreen platform is chosen (an
// explicit QT_QPA_PLATFORM is honoured). SIGINT and SIGTERM are blocked in this thread, which
// every later thread inherits, so that only a StopSignalWatcher sees them.
void PrepareProgramStart();

// Loads Qt's own Korean texts (the standard buttons of message boxes and dialogs, the file
// dialog) from folder, by default the one Qt reports for its translations, so that they match
// the programs' Korean. Call right after the application object is made. Without the file
// Qt's English texts stay: false, with a trace.
bool InstallQtTranslations(const QString& folder = {});

// Calls onStop on the thread that made it (the UI thread) each time SIGINT or SIGTERM
// arrives, by way of a signal descriptor watched by the event loop. Make it after the
// application object, on the UI thread. Without PrepareProgramStart the signals keep their
// default action and onStop is never called.
//
// A stop signal that arrives while onStop has not yet returned (the close it started waits in
// a question) ends the program at once by that signal's default action, after one line on
// stderr: nothing the close would do, a save included, runs. So a program that asks at its
// close can still be stopped unattended: the second signal ends it.
class StopSignalWatcher : public QObject {
public:
    explicit StopSignalWatcher(std::function<void()> onStop);
    ~StopSignalWatcher() override;
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

private:
    void Drain();

    std::function<void()> m_onStop;
    bool m_stopping = false;  // onStop is running
    UniqueFd m_fd;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace platform
