/*
 * Gathers the settings into one zip on export and takes them apart again on import. Export has the
 * host save path + ".dat", builds path + ".temp" from that file, two ini files and a zip per
 * settings folder, then renames it to path. Import extracts into a WorkFolder, lets the host load
 * the data file first, and then copies the ini files and swaps in the folders. On export, failure
 * text travels up through Note, which keeps the earliest one.
 */
#include "packages/settings_package.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "XVGCode.h"
#include "file_copy.h"
#include "packages/zip_archive.h"
#include "paths.h"
#include "program_strings.h"
#include "prompts.h"
#include "trace.h"

namespace xvui {

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

QString WithoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

// lstat looks at the link itself, so a link to a file does not count; ZipWriter::AddFile would
// refuse to open it too.
bool IsRegularFile(const QString& path) {
    struct stat st {};
    return ::lstat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Adds source under entry when it exists; a missing source leaves the entry out. False only
// when an existing source could not be added whole.
bool AddIfPresent(ZipWriter& zip, const QString& source, const char* entry) {
    if (!IsRegularFile(source)) return true;
    return zip.AddFile(source, QString::fromLatin1(entry));
}

bool SyncFile(const QString& path) {
    const platform::UniqueFd fd(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC));
    return fd.Valid() && ::fsync(fd.Get()) == 0;
}

// Keeps the first failure only: the later ones follow from it.
void Note(QString* error, const QString& what) {
    if (error && error->isEmpty()) *error = what;
}

}  // namespace

// mkdtemp overwrites the six X in pattern with the name it chose, so the path is read back from
// there. When the open fails the new folder is deleted at once, since the destructor acts only on
// a valid descriptor.
WorkFolder::WorkFolder(const QString& parent) {
    QByteArray pattern = Native(WithoutTrailingSlash(parent) + QStringLiteral("/XVPackage.XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr) {
        m_error = FileFailure(parent, errno);
        platform::Trace(QStringLiteral("work folder: cannot be made: ") + m_error);
        return;
    }
    m_path = QFile::decodeName(pattern) + u'/';
    m_fd = platform::UniqueFd(
        ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_fd.Valid()) {
        m_error = FileFailure(m_path, errno);
        DeleteDirectory(m_path);
    }
}

// Removes whatever lies under the path by now; after the exchange in UnzipToFolder that is the old
// folder, not the one made here.
WorkFolder::~WorkFolder() {
    if (m_fd.Valid()) {
        m_fd.Reset();
        DeleteDirectory(m_path);
    }
}

// For ".../XVCPSettings" the archive is "XVCPSettings_zip.zip", the name RestoreSettingsFolders
// looks for. The path comes back on failure too; with no file there, the caller's AddFile fails
// and so learns of it.
QString ZipFolderFiles(const QString& folder, const QString& workFolder, QString* error) {
    const QString source = WithoutTrailingSlash(folder);
    const QString name = source.mid(source.lastIndexOf(u'/') + 1);
    const QString zipPath = workFolder + name + QStringLiteral("_zip.zip");
    ZipWriter zip(zipPath);
    // A failure of the archive itself is told by the settings folder: the work folder is gone
    // by the time the failure is read.
    const auto noteFailure = [&] {
        // Swaps the leading archive path for the folder: "/w/S_zip.zip: No space left" becomes
        // "/p/S: No space left".
        Note(error, zip.ErrorFile() == zipPath ? source + zip.Error().mid(zipPath.size())
                                               : zip.Error());
    };
    if (!zip.Valid()) {
        noteFailure();
        return zipPath;
    }

    bool ok = true;
    if (DIR* dir = ::opendir(Native(source).constData())) {
        std::vector<std::string> files;
        while (const dirent* d = ::readdir(dir)) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode)) {
                files.emplace_back(d->d_name);
            }
        }
        // readdir promises no order; sorting gives the same files the same entry order.
        std::sort(files.begin(), files.end());
        // Opened by their bytes: a name need not be valid in any encoding. A file that cannot
        // be opened is left out like a missing one; the rest of the folder still travels.
        for (const std::string& file : files) {
            const platform::UniqueFd fd(
                ::openat(::dirfd(dir), file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (fd.Valid()) {
                const QString path = source + u'/' + QFile::decodeName(file.c_str());
                // The call stands before && ok, so the remaining files are still tried after a
                // failure.
                ok = zip.AddOpenFile(fd.Get(), QByteArray::fromStdString(file), path) && ok;
            }
        }
        ::closedir(dir);
    }
    // An archive that could not be written whole is removed: the package then fails.
    if (!zip.Close() || !ok) {
        noteFailure();
        QFile::remove(zipPath);
    }
    return zipPath;
}

bool AddSettingsFoldersToPackage(ZipWriter& package, const PackageFolders& folders,
                                 const QString& workFolder, QString* error) {
    bool ok = true;
    for (const char* folder : kSettingsFolders) {
        const QString zip =
            ZipFolderFiles(folders.program + QString::fromLatin1(folder), workFolder, error);
        // Always made (without entries for a missing folder): none means it failed.
        if (!package.AddFile(zip, QString::fromLatin1(folder) + QStringLiteral("_zip.zip"))) {
            // Takes effect only when ZipFolderFiles noted nothing, as its reason is the earlier
            // one.
            Note(error, package.Error());
            ok = false;
        }
        QFile::remove(zip);
    }
    return ok;
}

int WriteSettingsPackage(const PackageFolders& folders, const QString& path, QString* reason) {
    const QString dataFile = path + QStringLiteral(".dat");
    const QString temp = path + QStringLiteral(".temp");
    bool ok = false;
    QString why;
    {
        // The braces end the lives of the work folder and the archive before the rename below.
        // Being declared later, the archive goes first.
        const WorkFolder work(folders.product);
        ZipWriter zip(temp);
        if (!work.Valid()) {
            why = work.Error();
        } else if (!zip.Valid()) {
            why = zip.Error();
        } else {
            using platform::paths::ResolveCaseInsensitive;
            ok = AddIfPresent(zip, dataFile, kPackageEntries[0]);
            ok =
                AddIfPresent(
                    zip, ResolveCaseInsensitive(folders.product + QStringLiteral("XVDlg.ini.temp")),
                    kPackageEntries[1]) &&
                ok;
            ok = AddIfPresent(zip,
                              ResolveCaseInsensitive(folders.product +
                                                     QStringLiteral("Except/ExcptLst.ini")),
                              kPackageEntries[2]) &&
                 ok;
            // Noted before the folders are added, so a failure among the three files above wins
            // over a later one.
            Note(&why, zip.Error());
            ok = AddSettingsFoldersToPackage(zip, folders, work.Path(), &why) && ok;
            ok = zip.Close() && ok;
            Note(&why, zip.Error());
        }
    }
    QFile::remove(dataFile);
    if (ok) {
        // Flushed before the rename, so that after a crash path does not name a file whose data
        // never reached the disk. temp lies beside path, so the rename needs no copying.
        if (!SyncFile(temp)) {
            why = FileFailure(temp, errno);
        } else if (::rename(Native(temp).constData(), Native(path).constData()) != 0) {
            why = FileFailure(path, errno);
        } else {
            return 1;
        }
    }
    Note(&why, temp + QStringLiteral(": could not be written whole"));
    platform::Report(QStringLiteral("package %1: not written: %2").arg(path, why));
    QFile::remove(temp);
    if (reason) *reason = why;
    return 0;
}

// An archive without entries is valid and complete, so it replaces the folder by an empty one;
// skipped entries do not stop the swap either.
int UnzipToFolder(const QString& folder, const QString& zipPath) {
    ZipReader zip(zipPath);
    if (!zip.Valid()) return 0;
    const QString target = WithoutTrailingSlash(folder);
    const qsizetype slash = target.lastIndexOf(u'/');
    if (slash < 0) return 0;
    const QString parent = slash == 0 ? QStringLiteral("/") : target.left(slash);
    const QByteArray name = Native(target.mid(slash + 1));
    const platform::UniqueFd parentFd(
        ::open(Native(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.Valid()) return 0;

    // Looks at the name itself, not at a link's target. The mode is needed later: mkdtemp creates
    // the fresh folder as 0700, so it takes over an existing folder's mode, or 0755 when there was
    // none or a link.
    struct stat old {};
    const bool exists = ::fstatat(parentFd.Get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    // A file of that name is not a folder to be replaced.
    if (exists && !S_ISDIR(old.st_mode) && !S_ISLNK(old.st_mode)) return 0;

    const WorkFolder fresh(parent);
    if (!fresh.Valid() || !zip.ExtractPlainEntries(fresh.Fd()).complete) return 0;
    ::fchmod(fresh.Fd(), exists && S_ISDIR(old.st_mode) ? (old.st_mode & 07777) : 0755);
    // For "/a/S" slash is 2, and "/a/XVPackage.Ab12Cd" cut at 3 gives the name relative to
    // parentFd.
    const QByteArray freshName = Native(WithoutTrailingSlash(fresh.Path()).mid(slash + 1));
    // Swapped in one step; the old contents then lie under the fresh name and go with it.
    const unsigned flags = exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    // RENAME_NOREPLACE fails if the name was taken since the fstatat. After a failure fresh still
    // holds the extracted files and removes them.
    if (::renameat2(parentFd.Get(), freshName.constData(), parentFd.Get(), name.constData(),
                    flags) != 0) {
        platform::Trace(QStringLiteral("%1: not replaced: rename: %2")
                            .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
        return 0;
    }
    return 1;
}

// Each folder stands alone: one whose zip is missing or damaged stays as it is, and the next is
// still tried.
void RestoreSettingsFolders(const PackageFolders& folders, const QString& workFolder) {
    for (const char* folder : kSettingsFolders) {
        const QString name = QString::fromLatin1(folder);
        UnzipToFolder(folders.program + name, workFolder + name + QStringLiteral("_zip.zip"));
    }
}

int ExportSettingsPackage(SettingsHost& host, const QString& path) {
    // The save must come first: WriteSettingsPackage takes path + ".dat" as a source and deletes
    // it.
    if (host.SaveSettingsTo(path + QStringLiteral(".dat")) == 0) {
        VXNMsg(ProgramString(IDS_SAVE_FAILED), QString(), 0x30);
        return 0;
    }
    QString reason;
    if (WriteSettingsPackage(host.Folders(), path, &reason) != 0) return 1;
    // Told as a failed save of the data file is: no caption, the warning icon.
    prompt::MessageRequest message;
    message.text = ProgramString(IDS_PACKAGE_NOT_WRITTEN).arg(path, reason);
    message.type = prompt::kMbIconExclamation;
    message.key = QString::number(IDS_PACKAGE_NOT_WRITTEN);
    prompt::Current().Message(message);
    return 0;
}

int ImportSettingsPackage(SettingsHost& host, const QString& path,
                          const std::function<void(bool shown)>& showDialog) {
    const PackageFolders folders = host.Folders();
    const WorkFolder work(folders.product);
    if (!work.Valid()) return 0;
    {
        ZipReader package(path);
        // Half a package is not applied: a damaged one counts as none.
        if (!package.Valid() || !package.ExtractPlainEntries(work.Fd()).complete) return 0;
    }
    // The last step that can refuse the package; the ini files and folders are touched only after
    // it.
    if (host.LoadSettingsFrom(work.Path() + QString::fromLatin1(kPackageEntries[0])) != 1) return 0;

    showDialog(false);
    host.SelectCategory(0);
    host.SelectFunction(1);
    using platform::paths::ResolveCaseInsensitive;
    // The copies come between the two rounds of selection, so the second one runs after them. A
    // package without one of these files leaves the present one alone, as CopyFileReplacing then
    // fails before opening its target.
    CopyFileReplacing(work.Path() + QString::fromLatin1(kPackageEntries[1]),
                      ResolveCaseInsensitive(folders.product + QStringLiteral("XVDlg.ini.temp")));
    CopyFileReplacing(
        work.Path() + QString::fromLatin1(kPackageEntries[2]),
        ResolveCaseInsensitive(folders.product + QStringLiteral("Except/ExcptLst.ini")));
    host.SelectCategory(0);
    host.SelectFunction(0);
    host.Repaint();
    showDialog(true);
    RestoreSettingsFolders(folders, work.Path());
    return 1;
}

}  // namespace xvui
