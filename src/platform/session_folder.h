#pragma once
// The session runtime folder: the per-user folder that holds the desktop layer's sockets and the
// instance locks. Safe to call from any thread.

#include <QString>

namespace platform {

// $PCVESTRA_SESSION_DIR when set (it must be absolute), else $XDG_RUNTIME_DIR/pcvestra-desktop,
// else /tmp/pcvestra-desktop-<uid>. No trailing '/'; empty when $PCVESTRA_SESSION_DIR is relative.
QString SessionFolderPath();

// Creates the folder (mode 0700; its parent must exist) when missing and returns its path, or an
// empty string when it cannot be made or is not safe to use: a symbolic link or not a folder,
// owned by another user, or open to group or others in any way. With reason, a refusal says why
// in *reason.
QString OpenSessionFolder(QString* reason = nullptr);

// How a refused session folder is told: "session folder <path> refused: <reason>".
QString SessionFolderRefused(const QString& reason);

// Says on stderr, whatever the traces, that a program runs without its single-instance check
// (failure: why), so that a second copy may run beside it.
void ReportFirstCopyUnguarded(const QString& failure);

// A file name in the session folder for any object name: every byte outside [A-Za-z0-9_-] of
// the UTF-8 name is percent-encoded, so that any text ('/', '.', ".." included) becomes one file
// name and different names never meet; a name too long for a file name is replaced by its
// SHA-256 ("%sha256-<hex>", which the encoding cannot produce). At most 207 bytes.
QString SessionFileName(const QString& name);

}  // namespace platform
