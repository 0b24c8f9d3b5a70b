#pragma once
// The command line of the protection switcher "XVSwitch", which the settings program starts at
// the end of a client-mode close. The switcher reads the settings password from its command
// line: never trace or log the result. Qt Core only; any thread.

#include <QString>

namespace xvui {

// `text` as one argument by the Windows command-line rules: unchanged when it holds no blank,
// tab or quote and is not empty, else quoted with its quotes and the backslashes before them
// escaped.
QString QuoteArgument(const QString& text);

// A program path as the first word of a command line: quoted when it holds a blank (quotes
// only group there; backslashes stay as they are).
QString QuoteProgram(const QString& path);

// productFolder + "XVSwitch.exe /run:" + "on:" (state 1) or "off:" + password. The program and
// the argument are quoted only where a blank or a quote would split them otherwise.
QString SwitcherRunCommand(const QString& productFolder, int protectState, const QString& password);

// productFolder + "XVSwitch.exe /close:" + password, quoted the same way.
QString SwitcherCloseCommand(const QString& productFolder, const QString& password);

}  // namespace xvui
