#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <string>
#include <vector>

#include "XVGCode.h"
#include "paths.h"
#include "unique_fd.h"

namespace {

// Empties the folder open as dirFd (taken over), entry by entry, relative to the folder's own
// descriptor: a folder below is opened with O_NOFOLLOW, so a link swapped in for it is never
// entered, and links themselves are only unlinked.
bool EmptyFolder(int dirFd) {
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    bool ok = true;
    const int fd = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub =
                ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !EmptyFolder(sub) || ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
                ok = false;
            }
        } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

int DeleteDirectory(const QString& path) {
    QString p = platform::paths::FromSettingPath(path);
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    const QString base = p.mid(slash + 1);
    if (base.isEmpty() || base == u"." || base == u"..") return 0;
    const QString parent = slash < 0    ? QStringLiteral(".")
                           : slash == 0 ? QStringLiteral("/")
                                        : p.left(slash);
    const platform::UniqueFd parentFd(
        ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.Valid()) return 0;
    const QByteArray name = QFile::encodeName(base);
    struct stat st {};
    if (::fstatat(parentFd.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 1 : 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A link (or a file) given as the folder goes itself; what it points to stays.
        return S_ISLNK(st.st_mode) && ::unlinkat(parentFd.Get(), name.constData(), 0) == 0 ? 1 : 0;
    }
    const int fd =
        ::openat(parentFd.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    EmptyFolder(fd);
    return ::unlinkat(parentFd.Get(), name.constData(), AT_REMOVEDIR) == 0 ? 1 : 0;
}
