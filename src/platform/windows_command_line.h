#pragma once
// Command lines written for Windows, split as Windows splits them into argv.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace platform {

// Splits a command line by the rules of the Windows C run-time: the first word is the program
// name, taken up to the first blank outside double quotes, with the quotes dropped and
// backslashes kept as they are. In the arguments, blanks (space, tab) outside quotes separate;
// 2n backslashes before a quote give n backslashes and the quote opens or closes a quoted part;
// 2n+1 backslashes before a quote give n backslashes and a literal quote; "" inside a quoted
// part is a literal quote; backslashes elsewhere are literal; an unclosed quote runs to the
// end. Returns the program name followed by the arguments (empty for a blank line).
QStringList SplitWindowsCommandLine(QStringView line);

}  // namespace platform
