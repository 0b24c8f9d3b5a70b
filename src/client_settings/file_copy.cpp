/*
 * Copies a file through QSaveFile, which collects the bytes apart from the target until the
 * commit, and adds the owner's write permission to a file.
 */
#include "file_copy.h"

#include <QFile>
#include <QFileDevice>
#include <QSaveFile>

#include "save_file.h"

namespace xvui {

bool CopyFileReplacing(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return false;
    char buffer[16384];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) break;
        // Returning before the commit drops what was collected and leaves the target untouched.
        if (out.write(buffer, n) != n) return false;
    }
    return platform::CommitSaveFile(out);
}

bool MakeWritable(const QString& path) {
    if (!QFile::exists(path)) return false;
    return QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
}

}  // namespace xvui
