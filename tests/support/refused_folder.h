#pragma once
// Folders that the programs refuse as their session folder: one open to others, and one of
// another user (only root can make that one).

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <vector>

struct RefusedFolder {
    const char* what;
    QString path;  // empty when this test run cannot make it
    QString why;   // the reason the programs give
};

// Makes both below `base` (a folder with a trailing '/').
inline std::vector<RefusedFolder> MakeRefusedFolders(const QString& base) {
    const QString open = base + "open-session";
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    const uid_t other = 65534;
    QString foreign = base + "foreign-session";
    QDir().mkpath(foreign);
    ::chmod(QFile::encodeName(foreign).constData(), 0700);
    if (::geteuid() != 0 || ::chown(QFile::encodeName(foreign).constData(), other, other) != 0) {
        foreign.clear();
    }
    return {{"open to others", open, "open to group or others"},
            {"another user's", foreign,
             QStringLiteral("owned by user %1, not by this user").arg(other)}};
}
