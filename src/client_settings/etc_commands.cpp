/*
 * Builds the command lines that start three other programs, quoting the program path and the
 * password argument so that blanks survive the split into arguments.
 */
#include "etc_commands.h"

namespace xvui {

namespace {

QString Program(const QString& path) {
    if (!path.contains(u' ') && !path.contains(u'\t')) return path;
    return u'"' + path + u'"';
}

// One argument by the Windows command-line rules.
QString Argument(const QString& text) {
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
        // Backslashes are held back until the next character shows their role: before a quote they
        // double and one more escapes it, so a\"b gives "a\\\"b" once a blank or quote forces
        // quoting; elsewhere they stay single.
        out += QString(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows, so trailing backslashes double; one left single would escape it.
    out += QString(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

}  // namespace

QString WizardCommand(const QString& vx, const QString& password) {
    return Program(vx + QStringLiteral("XVInitWz.exe")) + u' ' +
           Argument(QStringLiteral("/password:") + password);
}

QString ServerConnectionCommand(const QString& vx, const QString& password) {
    return Program(vx + QStringLiteral("XVCnt.exe")) + u' ' +
           Argument(QStringLiteral("/password:") + password);
}

QString ServerConnectionUiCommand(const QString& vx) {
    return Program(vx + QStringLiteral("XVCntUI.exe")) + QStringLiteral(" /nopassword");
}

}  // namespace xvui
