#pragma once
// Settings packages: a zip archive holding the data file, the catalogue's working copy, the
// exception list and zips of the two settings folders, written on export (and for the
// default schedule) and read back on import. Qt Core only; UI thread only.

#include <QString>
#include <functional>

#include "settings_host.h"
#include "unique_fd.h"

namespace xvui {

class ZipWriter;

// The entries, in the order a package holds them.
inline constexpr const char* kPackageEntries[] = {"XV.dat", "XVDlg.ini", "ExcptLst.ini",
                                                  "XVCPSettings_zip.zip",
                                                  "XVCPDeviceControlSettings_zip.zip"};
inline constexpr const char* kSettingsFolders[] = {"XVCPSettings", "XVCPDeviceControlSettings"};

// A folder made fresh below parent with a random name (never one that existed) and removed
// with everything in it when the owner goes; the removal never follows a link out of it.
class WorkFolder {
public:
    explicit WorkFolder(const QString& parent);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool Valid() const { return m_fd.Valid(); }
    QString Path() const { return m_path; }  // with a trailing '/'
    int Fd() const { return m_fd.Get(); }
    // Why it could not be made: the folder and the system's reason.
    const QString& Error() const { return m_error; }

private:
    QString m_path;
    platform::UniqueFd m_fd;
    QString m_error;
};

// Zips the regular files that lie directly in folder (sub-folders, links and files that cannot
// be opened left out), each under its own name, into "<folder name>_zip.zip" in workFolder;
// returns that path. A missing folder gives an archive without entries; an archive that could
// not be written whole is not left there, and *error (when given and still empty) says why.
QString ZipFolderFiles(const QString& folder, const QString& workFolder, QString* error = nullptr);

// Adds the zips of both settings folders; false when one could not be made or added whole, with
// the first failure in *error as ZipFolderFiles gives it.
bool AddSettingsFoldersToPackage(ZipWriter& package, const PackageFolders& folders,
                                 const QString& workFolder, QString* error = nullptr);

// Writes the package at path from path + ".dat" (written just before, deleted here), the
// working copy, the exception list and the settings folders; a missing source leaves its
// entry out. The package is built in path + ".temp" and replaces path only once complete.
// 1 when written; 0 leaves any earlier package untouched, and *reason then names the file that
// failed with the system's reason.
int WriteSettingsPackage(const PackageFolders& folders, const QString& path,
                         QString* reason = nullptr);

// Replaces folder's contents with the plain entries of zip: they are extracted into a new
// folder beside it, which takes its place only when extraction succeeded. 1 when replaced; a
// zip that cannot be opened or is damaged leaves the folder as it was.
int UnzipToFolder(const QString& folder, const QString& zip);
void RestoreSettingsFolders(const PackageFolders& folders, const QString& workFolder);

// Export: saves the host's settings into path + ".dat" and writes the package only when that
// save succeeded; otherwise shows the save-failure message. A package that cannot be written is
// told with its path and the reason. 1 when the package was written.
int ExportSettingsPackage(SettingsHost& host, const QString& path);

// Import: extracts the package into a work folder, loads its "XV.dat" into the pages and, when
// that worked, takes its working copy, exception list and settings folders. showDialog(false)
// and showDialog(true) hide and show the caller's dialog around the switch. A package that is
// no zip, damaged or without a loadable "XV.dat" changes nothing. 1 when taken.
int ImportSettingsPackage(SettingsHost& host, const QString& path,
                          const std::function<void(bool shown)>& showDialog);

}  // namespace xvui
