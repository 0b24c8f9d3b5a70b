/*
 * Chooses and checks the folder that holds the sockets, builds socket paths in it and locks it.
 * FolderPath works from the environment alone and touches no file. OpenFolder examines what is at
 * that path, making the folder first if asked, and hands the path out only when FolderProblem
 * finds nothing. SocketPath and FolderLock check neither owner nor mode, so OpenFolder has to come
 * before them.
 */
#include "corvane_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace corvane {

namespace {

// An unset variable and an empty one look the same to callers.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Empty when the folder is fit for use, else why not.
std::string FolderProblem(const std::string& folder) {
    struct stat st {};
    // lstat does not follow a link in the last component, so a link to a folder is refused by the
    // next check.
    if (::lstat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "not a folder (a link or a file)";
    if (st.st_uid != ::geteuid()) {
        return "owned by user " + std::to_string(st.st_uid) + ", not by this user";
    }
    // Any group or other bit is enough: mode 0750 leaves 050 and is refused, 0700 leaves 0.
    if ((st.st_mode & 077) != 0) return "open to group or others";
    return {};
}

HRESULT Refuse(std::string* reason, std::string why) {
    if (reason) *reason = std::move(why);
    return E_ACCESSDENIED;
}

}  // namespace

std::string FolderPath() {
    const std::string own = Env("CORVANE_DIR");
    // A relative CORVANE_DIR ends the search with an empty path, while a relative XDG_RUNTIME_DIR
    // below falls through to /tmp.
    if (!own.empty()) return own.front() == '/' ? WithoutTrailingSlashes(own) : std::string();
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime.front() == '/') {
        return WithoutTrailingSlashes(runtime) + "/corvane";
    }
    return "/tmp/corvane-" + std::to_string(::getuid());
}

HRESULT OpenFolder(bool create, std::string* folder, std::string* reason) {
    const std::string path = FolderPath();
    if (path.empty()) return Refuse(reason, "CORVANE_DIR is not an absolute path");
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return Refuse(reason, std::strerror(errno));
        if (!create) return E_FAIL;
        // EEXIST means that another process made the folder since the lstat; that is no failure,
        // as the check below judges whatever is there now.
        if (::mkdir(path.c_str(), 0700) == 0) {
            // The umask may have taken bits away that the owner needs.
            ::chmod(path.c_str(), 0700);
        } else if (errno != EEXIST) {
            return Refuse(reason, std::string("cannot be made: ") + std::strerror(errno));
        }
    }
    if (std::string why = FolderProblem(path); !why.empty()) return Refuse(reason, why);
    *folder = path;
    return S_OK;
}

HRESULT SocketPath(const std::string& folder, const QString& displayName, std::string* path) {
    if (displayName.isEmpty() || displayName == u"." || displayName == u"..") {
        return E_INVALIDARG;
    }
    if (displayName.contains(u'/') || displayName.contains(QChar(0))) return E_INVALIDARG;
    const QByteArray utf8 = displayName.toUtf8();
    // Lone surrogates would map two different names to one file.
    if (QString::fromUtf8(utf8) != displayName) return E_INVALIDARG;
    std::string full = folder + '/' + utf8.toStdString();
    // The limit counts UTF-8 bytes, not characters: with the 17-byte folder /tmp/corvane-1000 and
    // the slash, 89 bytes remain for the name.
    if (full.size() > kMaxSocketPathBytes) return E_INVALIDARG;
    *path = std::move(full);
    return S_OK;
}

FolderLock::FolderLock(const std::string& folder, bool tryOnly) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Polls every 5 ms instead of blocking in flock, which has no time limit of its own. Only a
    // lock held elsewhere or an interrupted call is worth another try.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || tryOnly ||
            std::chrono::steady_clock::now() > until) {
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_fd = fd;
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
}

}  // namespace corvane
