/*
 * Replaces a file's content through a temporary file that is renamed over the target once it is
 * written and synced. Until that rename the target is untouched, and a failure after the temporary
 * file exists removes it again. The reason travels in errno, which the cleanup has to preserve.
 */
#include "private_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "unique_fd.h"

namespace platform {
namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // write may take only part: with 4 of 10 bytes taken, the next round offers the other 6.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

}  // namespace

bool WritePrivateFile(const QString& path, const QByteArray& content, QString* error) {
    const auto fail = [error] {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    // "/a/key" gives "/a/.key.XXXXXX". Staying in the target's folder keeps both names on one file
    // system, which rename needs.
    QByteArray temp = target.left(slash + 1) + '.' + target.mid(slash + 1) + ".XXXXXX";
    // mkostemp creates the file 0600 before a byte is in it.
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.Valid()) return fail();
    const bool written = ::fchmod(fd.Get(), S_IRUSR | S_IWUSR) == 0 &&
                         WriteAll(fd.Get(), content.constData(), std::size_t(content.size())) &&
                         ::fsync(fd.Get()) == 0;
    if (!written) {
        // Closing and unlinking can change errno, and fail() reads it only when called.
        const int cause = errno;
        fd.Reset();
        ::unlink(temp.constData());
        errno = cause;
        return fail();
    }
    fd.Reset();
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int cause = errno;
        ::unlink(temp.constData());
        errno = cause;
        return fail();
    }
    return true;
}

}  // namespace platform
