#pragma once
// Files only their owner may read (passwords and their digests).

#include <QByteArray>
#include <QString>

namespace platform {

// Replaces path with content: a temporary file beside it, created with mode 0600 from the
// start, written and flushed to disk, then renamed over path. The old file stays as it was
// when any step fails. Returns false on failure, with the system's reason in *error when given.
// Safe to call from any thread.
bool WritePrivateFile(const QString& path, const QByteArray& content, QString* error = nullptr);

}  // namespace platform
