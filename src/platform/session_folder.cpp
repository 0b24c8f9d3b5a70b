/*
 * Chooses the per-user session folder from the environment, creates and checks it, and turns
 * object names into file names for it. SessionFolderPath only works out the path;
 * OpenSessionFolder touches the disk and returns the path once every check has passed. Nothing is
 * cached, so each call reads the environment again and each open repeats the checks.
 */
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

// Stops at one character, so "/" stays "/" while "/run/x//" becomes "/run/x".
QString WithoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

}  // namespace

QString SessionFolderPath() {
    const QString own = qEnvironmentVariable("PCVESTRA_SESSION_DIR");
    // A relative value yields an empty path rather than the next choice, and OpenSessionFolder
    // turns that into a refusal.
    if (!own.isEmpty()) return own.startsWith(u'/') ? WithoutTrailingSlashes(own) : QString();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative XDG_RUNTIME_DIR is invalid and ignored.
    if (runtime.startsWith(u'/'))
        return WithoutTrailingSlashes(runtime) + QStringLiteral("/pcvestra-desktop");
    return QStringLiteral("/tmp/pcvestra-desktop-%1").arg(::getuid());
}

QString OpenSessionFolder(QString* reason) {
    const QString path = SessionFolderPath();
    auto refuse = [&](const QString& why) {
        Trace(SessionFolderRefused(why));
        if (reason) *reason = why;
        return QString();
    };
    if (path.isEmpty())
        return refuse(QStringLiteral("PCVESTRA_SESSION_DIR is not an absolute path"));
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no error here: whatever it is, the checks below judge it.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return refuse(QStringLiteral("cannot be made: ") +
                      QString::fromLocal8Bit(std::strerror(errno)));
    }
    // lstat: a link planted in a shared folder such as /tmp must not be followed.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISDIR(st.st_mode)) return refuse(QStringLiteral("not a folder (a link or a file)"));
    if (st.st_uid != ::geteuid()) {
        return refuse(QStringLiteral("owned by user %1, not by this user").arg(st.st_uid));
    }
    // Mode 0750 leaves 050 under this mask and is refused; 0700 leaves 0.
    if ((st.st_mode & 077) != 0) return refuse(QStringLiteral("open to group or others"));
    return path;
}

QString SessionFolderRefused(const QString& reason) {
    return QStringLiteral("session folder %1 refused: %2").arg(SessionFolderPath(), reason);
}

void ReportFirstCopyUnguarded(const QString& failure) {
    Report(failure + QStringLiteral("; running as the first copy, another copy is not kept out"));
}

QString SessionFileName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    // Qt leaves '.' and '~' unencoded unless told otherwise, so they are listed here: "a/b.c"
    // becomes "a%2Fb%2Ec".
    QByteArray out = utf8.toPercentEncoding(QByteArray(), QByteArray(".~"));
    // Measured after encoding, which can triple the length: 67 slashes make 201 bytes and are
    // hashed.
    if (out.size() > kMaxEncoded) {
        out = "%sha256-" + QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex();
    }
    return QString::fromLatin1(out);
}

}  // namespace platform
