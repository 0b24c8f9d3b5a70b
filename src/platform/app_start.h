#pragma once
// What every program does first: choose a display platform and take SIGINT/SIGTERM off the
// default path, so that they close the main window as its close box does (program_stop.h);
// and how a start that waits before its main window heeds them.

#include <signal.h>

#include <QString>

#include "unique_fd.h"

namespace platform {

// Call first in main, before QApplication and before any thread starts. With none of
// DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM set, Qt's offscreen platform is chosen (an
// explicit QT_QPA_PLATFORM is honoured). SIGINT and SIGTERM are blocked in this thread, which
// every later thread inherits, so that only a StopSignalWatcher (program_stop.h) sees them.
void PrepareProgramStart();

// Loads Qt's own Korean texts (the standard buttons of message boxes and dialogs, the file
// dialog) from folder, by default the one Qt reports for its translations, so that they match
// the programs' Korean. Call right after the application object is made. Without the file
// Qt's English texts stay: false, with a trace.
bool InstallQtTranslations(const QString& folder = {});

// SIGINT and SIGTERM.
sigset_t StopSignalSet();

// A descriptor (non-blocking, closed on exec) that is readable while a stop signal is pending
// for the calling thread or the process; reading it takes the signal. Invalid when the system
// gives none.
UniqueFd OpenStopSignalFd();

// Lets a program's start wait (for a port, for an older copy to close) and still end as soon as
// a stop signal comes. The signal is seen, not taken: it stays pending, so that one the start
// did not stop for still reaches the StopSignalWatcher made after the start. Sees nothing
// without PrepareProgramStart (the signals then keep their default action). The thread that
// made it.
class StopSignalWait {
public:
    StopSignalWait();

    // Waits up to ms; true, at once, when a stop signal is pending or comes meanwhile.
    bool For(int ms) const;
    // Readable while a stop signal is pending, for a wait on other descriptors too; -1 without
    // a descriptor (For then still looks when its time is up).
    int Fd() const { return m_fd.Get(); }

private:
    UniqueFd m_fd;
};

}  // namespace platform
