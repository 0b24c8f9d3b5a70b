/*
 * Settles which client is named and whether the program goes on to its window. PassStartChecks
 * calls the checks it is handed in a fixed order and stops at the first refusal; the other
 * functions derive names from the command line and the host name.
 */
#include "start_checks.h"

#include <unistd.h>

#include <QSaveFile>

#include "save_file.h"

namespace xvui {

namespace {

QString Cut(const QString& text, int units) {
    if (text.size() <= units) return text;
    qsizetype n = units;
    // A cut between the halves of a surrogate pair would leave half a character, so the result can
    // be one unit shorter.
    if (n > 0 && text[n - 1].isHighSurrogate()) --n;
    return text.left(n);
}

}  // namespace

QString ParseCommandLine(const QString& commandLine, const QString& serverFolder,
                         const QString& computerName) {
    const QString line = Cut(commandLine, kCommandLineUnits - 1).toUpper();
    static const QString option = QStringLiteral("/NAME:");
    const qsizetype at = line.indexOf(option);
    if (at < 0) return Cut(computerName, kCommandLineUnits - 1);

    QString name = line.mid(at + option.size());
    const qsizetype blank = name.indexOf(u' ');
    if (blank >= 0) name.truncate(blank);
    // Replaced only after the cut at the first blank: "/NAME:my*pc x" gives "MY PC", not "MY".
    name.replace(u'*', u' ');

    QSaveFile file(serverFolder + QStringLiteral("VXUIPCNAME.ini"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(name.toUtf8() + "\r\n");
        platform::CommitSaveFile(file);
    }
    return name;
}

QString OwnComputerName() {
    char host[256] = {};
    // The last byte stays zero, so the text is terminated even when the name fills the buffer.
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    QString name = QString::fromUtf8(host);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    return name.left(15).toUpper();
}

bool PassStartChecks(const StartChecks& checks) {
    if (checks.isAlreadyRunning()) return false;
    checks.parseCommandLine();
    const int skipPassword = checks.consumeSkipPasswordFlag();
    if (skipPassword == 0 && checks.checkRunInServer() == 0) {
        return checks.askStartPassword() != 0;
    }
    return true;
}

}  // namespace xvui
