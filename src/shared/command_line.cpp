/*
 * Joins the arguments after the program path with blanks, so a switch is found inside one argument
 * or across two neighbours.
 */
#include "command_line.h"

#include "ascii_case.h"

QString ArgumentsText(const QStringList& arguments) {
    return arguments.size() < 2 ? QString() : arguments.mid(1).join(u' ');
}

bool ArgumentsContain(const QStringList& arguments, QStringView switchText, bool ignoreCase) {
    const QString text = ArgumentsText(arguments);
    return ignoreCase ? ContainsIgnoringAsciiCase(text, switchText)
                      : text.contains(switchText, Qt::CaseSensitive);
}
