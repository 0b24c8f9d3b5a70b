#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "session_folder.h"
#include "trace.h"

namespace platform {

InstanceLock::~InstanceLock() {
    Release();
}

InstanceLock::Result InstanceLock::Acquire(const QString& name, QString* failure) {
    Release();
    auto fail = [&](const QString& why) {
        if (failure) *failure = why;
        return Result::kError;
    };
    QString refusal;
    const QString folder = OpenSessionFolder(&refusal);
    if (folder.isEmpty()) {
        return fail(SessionFolderRefused(refusal));
    }
    const QByteArray path =
        QFile::encodeName(folder + u'/' + SessionFileName(name) + QStringLiteral(".lock"));
    // O_CLOEXEC: a started program must not go on holding the lock after its starter died.
    const int fd =
        ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        const int err = errno;
        const QString why =
            QStringLiteral("cannot open %1: %2")
                .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(err)));
        Trace(QStringLiteral("instance lock %1: ").arg(name) + why);
        return fail(why);
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return Result::kHeldByOther;
        const QString why =
            QStringLiteral("cannot lock %1: %2")
                .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(err)));
        Trace(QStringLiteral("instance lock %1: ").arg(name) + why);
        return fail(why);
    }
    m_fd = fd;
    return Result::kAcquired;
}

void InstanceLock::Release() {
    // The file stays: removing it would let a later holder lock a different file than one that
    // opened the old name just before.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

}  // namespace platform
