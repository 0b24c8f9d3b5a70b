#pragma once
// Switches such as "/show" are looked for in a program's arguments only. The program's own
// path may hold any text (an install folder "/opt/showroom/"), and the periodic restart starts
// a program by its full path.

#include <QString>
#include <QStringList>

// The arguments after the program path (arguments[0]) joined by blanks: the text in which a
// switch may stand anywhere.
QString ArgumentsText(const QStringList& arguments);

// True when switchText occurs anywhere in ArgumentsText(arguments); with ignoreCase, the case
// of ASCII letters does not count.
bool ArgumentsContain(const QStringList& arguments, QStringView switchText, bool ignoreCase);
