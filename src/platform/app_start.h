#pragma once
// What every program does first: choose a display platform and take SIGINT/SIGTERM off the
// default path, so that they close the main window as its close box does (program_stop.h).

#include <signal.h>

#include <QString>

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

}  // namespace platform
