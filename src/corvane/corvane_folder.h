#pragma once
// Folder D, where registrations live as Unix sockets, and the rules for names in it.
//
// D is $CORVANE_DIR when set (it must be absolute), else $XDG_RUNTIME_DIR/corvane, else
// /tmp/corvane-<uid>. It is created with mode 0700; a D that is not a plain directory, is
// owned by another user or is open to group or others is refused, since whoever controls D
// could stand in for any registration.

#include <QString>
#include <string>

#include "corvane_types.h"

namespace corvane {

// sun_path holds 108 bytes with the terminator.
inline constexpr std::size_t kMaxSocketPathBytes = 107;

// D as the environment names it; empty when $CORVANE_DIR is set but not absolute.
std::string FolderPath();

// S_OK with D in *folder when D is fit for use. With create, a missing D is made (its parent
// must exist). E_ACCESSDENIED when D is refused or cannot be made; E_FAIL when it is missing.
// With reason, a refusal says why in *reason (for the one line a program prints about it).
HRESULT OpenFolder(bool create, std::string* folder, std::string* reason = nullptr);

// The socket path of a display name in folder. E_INVALIDARG when the name is empty, "." or
// "..", holds '/' or NUL, is not valid UTF-16, or the path does not fit a socket address.
HRESULT SocketPath(const std::string& folder, const QString& displayName, std::string* path);

// An exclusive lock on D, held while a registration places or removes its socket file, so
// that a program never removes a file another program has just put in its place. Gives up
// after about two seconds, or at once with tryOnly (Held() is then false).
class FolderLock {
public:
    explicit FolderLock(const std::string& folder, bool tryOnly = false);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace corvane
