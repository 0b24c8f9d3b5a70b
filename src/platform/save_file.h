#pragma once
// Qt 6.4's QSaveFile::commit() reports success when flushing its buffer failed (a full disk, a
// file size limit) and then renames the short file over the old one. Every commit goes through
// here instead.

#include <unistd.h>

#include <QSaveFile>

namespace platform {

// Flushes file and syncs it to disk, then renames it over its target. When any step fails the
// temporary file is dropped, the target stays as it was, and the result is false. Call from the
// thread that uses file.
inline bool CommitSaveFile(QSaveFile& file) {
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        file.commit();  // drops the temporary file; reports the cancel as a failure
        return false;
    }
    return file.commit();
}

}  // namespace platform
