/*
 * Builds the switcher's command lines from a program path and one argument, each quoted on its
 * own. The password is joined to its option first and quoted with it, so blanks or quotes in it
 * cannot split the argument.
 */
#include "storage/switcher.h"

namespace xvui {

QString QuoteProgram(const QString& path) {
    if (!path.contains(u' ') && !path.contains(u'\t')) return path;
    return u'"' + path + u'"';
}

QString QuoteArgument(const QString& text) {
    if (!text.isEmpty() && !text.contains(u' ') && !text.contains(u'\t') && !text.contains(u'"')) {
        return text;
    }
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : text) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Backslashes are held back until the next character is known. Before a quote they are
            // doubled and one more escapes the quote: one backslash and a quote become three
            // backslashes and a quote.
            out += QString(backslashes * 2 + 1, u'\\');
        } else {
            out += QString(backslashes, u'\\');
        }
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes are doubled, or the last would escape the closing quote.
    out += QString(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

QString SwitcherRunCommand(const QString& productFolder, int protectState,
                           const QString& password) {
    const QString argument = QStringLiteral("/run:") +
                             (protectState == 1 ? QStringLiteral("on:") : QStringLiteral("off:")) +
                             password;
    return QuoteProgram(productFolder + QStringLiteral("XVSwitch.exe")) + u' ' +
           QuoteArgument(argument);
}

QString SwitcherCloseCommand(const QString& productFolder, const QString& password) {
    return QuoteProgram(productFolder + QStringLiteral("XVSwitch.exe")) + u' ' +
           QuoteArgument(QStringLiteral("/close:") + password);
}

}  // namespace xvui
