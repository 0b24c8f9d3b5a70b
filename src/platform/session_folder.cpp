#include "session_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "trace.h"

namespace platform {

namespace {

// Longest encoded name that still leaves room for a suffix such as ".lock" or "Mutex" in a
// 255-byte file name.
constexpr qsizetype kMaxEncoded = 200;

QString WithoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

}  // namespace

QString SessionFolderPath() {
    const QString own = qEnvironmentVariable("PCVESTRA_SESSION_DIR");
    if (!own.isEmpty()) return own.startsWith(u'/') ? WithoutTrailingSlashes(own) : QString();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative XDG_RUNTIME_DIR is invalid and ignored.
    if (runtime.startsWith(u'/'))
        return WithoutTrailingSlashes(runtime) + QStringLiteral("/pcvestra-desktop");
    return QStringLiteral("/tmp/pcvestra-desktop-%1").arg(::getuid());
}

QString OpenSessionFolder() {
    const QString path = SessionFolderPath();
    if (path.isEmpty()) return {};
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        Trace(QStringLiteral("session folder %1: %2")
                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return {};
    }
    // lstat: a link planted in a shared folder such as /tmp must not be followed.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        Trace(QStringLiteral("session folder %1 refused: not a private folder of this user")
                  .arg(path));
        return {};
    }
    return path;
}

QString SessionFileName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    QByteArray out = utf8.toPercentEncoding(QByteArray(), QByteArray(".~"));
    if (out.size() > kMaxEncoded) {
        out = "%sha256-" + QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex();
    }
    return QString::fromLatin1(out);
}

}  // namespace platform
