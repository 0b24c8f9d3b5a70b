#pragma once
// Qt 6.4's QSaveFile::commit() reports success when flushing its buffer failed (a full disk, a
// file size limit) and then renames the short file over the old one. Every commit goes through
// here instead.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QSaveFile>

namespace platform {

// Flushes file and syncs it to disk, then renames it over its target. When any step fails the
// temporary file is dropped, the target stays as it was, and the result is false; reason, when
// given, then says why. Call from the thread that uses file.
inline bool CommitSaveFile(QSaveFile& file, QString* reason = nullptr) {
    errno = 0;
    const bool flushed = file.flush() && ::fsync(file.handle()) == 0;
    if (!flushed) {
        // The system's reason: Qt's own text for a failed flush is often "Unknown error".
        const int error = errno;
        const QString why =
            error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : file.errorString();
        file.cancelWriting();
        file.commit();  // drops the temporary file; reports the cancel as a failure
        if (reason) *reason = why;
        return false;
    }
    if (file.commit()) return true;
    if (reason) *reason = file.errorString();
    return false;
}

}  // namespace platform
