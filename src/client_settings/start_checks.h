#pragma once
// The start of the settings program before its window: the client named on the command line and
// the order of the start checks.
//
// Qt Core only. Threads: the UI thread, before the main window exists.

#include <QString>
#include <functional>

namespace xvui {

// The command line and the client name each hold this many units with their terminator.
inline constexpr int kCommandLineUnits = 260;

// The client named by "/NAME:" (in any case) in `commandLine`: everything behind it up to the
// first blank, in upper case, each '*' standing for a blank. With the option, the name is also
// written to serverFolder + "VXUIPCNAME.ini" (created anew: the name and one CR LF; a file that
// cannot be written is passed over). Without it the result is `computerName` and no file is
// touched. Results are cut to kCommandLineUnits - 1 units.
QString ParseCommandLine(const QString& commandLine, const QString& serverFolder,
                         const QString& computerName);

// The computer's own name: the host name up to its first dot, in upper case, at most 15
// characters; empty when the system gives none.
QString OwnComputerName();

// The start checks, in their order. Each is called at most once.
struct StartChecks {
    std::function<bool()> isAlreadyRunning;  // a window with the program's title exists
    std::function<void()> parseCommandLine;
    std::function<int()> consumeSkipPasswordFlag;  // the one-shot permission, read and cleared
    std::function<int()> checkRunInServer;
    std::function<int()> askStartPassword;  // non-zero = accepted
};

// True when the main window is to run. A running instance ends the start before anything else
// is touched; the permission is consumed in either mode; only a client-mode start without it
// asks the password.
bool PassStartChecks(const StartChecks& checks);

}  // namespace xvui
