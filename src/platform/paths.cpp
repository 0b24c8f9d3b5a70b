#include "paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::paths {
namespace {

bool EntryExists(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The entry of folder whose name equals name without regard to case; of several, the first in
// byte order, so that the choice does not depend on the order the file system lists them in.
std::optional<QString> FindInFolder(const QString& folder, const QString& name) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* d = ::readdir(dir)) {
        const std::string entry = d->d_name;
        if (entry == "." || entry == "..") continue;
        if (QFile::decodeName(entry.c_str()).compare(name, Qt::CaseInsensitive) != 0) continue;
        if (!best || entry < *best) best = entry;
    }
    ::closedir(dir);
    if (!best) return std::nullopt;
    return QFile::decodeName(best->c_str());
}

}  // namespace

QString ExecutableFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const QString full = QFile::decodeName(exe.c_str());
    return full.left(full.lastIndexOf(u'/') + 1);
}

QString DriveRoot() {
    QString root = qEnvironmentVariable("PCVESTRA_DRIVE_ROOT");
    if (root.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is invalid and ignored.
        root = xdg.startsWith(u'/') ? xdg + QStringLiteral("/pcvestra")
                                    : QDir::homePath() + QStringLiteral("/.local/share/pcvestra");
    }
    while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
    return root;
}

QString FromSettingPath(const QString& path) {
    QString p = path;
    p.replace(u'\\', u'/');
    if (p.size() >= 2 && p[1] == u':' && p[0].isLetter() && p[0].unicode() < 0x80) {
        const QString rest = p.mid(2);
        QString out = DriveRoot() + u'/' + p[0].toLower();
        if (!rest.isEmpty() && !rest.startsWith(u'/')) out += u'/';
        return out + rest;
    }
    return p;
}

QString ResolveCaseInsensitive(const QString& path) {
    const QStringList parts = path.split(u'/');
    QString out;
    bool lookUp = true;  // false once a folder is missing: nothing below it can exist
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (i > 0) out += u'/';
        if (part.isEmpty() || part == u"." || part == u"..") {
            out += part;
            continue;
        }
        if (lookUp && !EntryExists(out + part)) {
            if (const std::optional<QString> match =
                    FindInFolder(out.isEmpty() ? "." : out, part)) {
                out += *match;
                continue;
            }
            lookUp = false;
        }
        out += part;
    }
    return out;
}

}  // namespace platform::paths
