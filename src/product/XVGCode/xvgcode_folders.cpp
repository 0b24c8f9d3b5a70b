/*
 * Works out the product's folders from the ini file in the program folder and serves them to the
 * rest of the program. The first call that needs any of them reads the file, and later calls get
 * the same stored values, so an edit to the ini takes effect at the next start. Each buffer form
 * copies the text of its QString form.
 */
#include "XVGCode.h"
#include "ini_profile.h"
#include "paths.h"
#include "utf16_buffer.h"

namespace xvgcode {
namespace {

QString FolderSetting(const QString& ini, const QString& key, const QString& programFolder) {
    QString value = platform::ini::ReadString(ini, QStringLiteral("FOLDERS"), key, QString());
    if (value.isEmpty()) return programFolder;
    value = platform::paths::FromSettingPath(value);
    // Tested after the conversion, so only a path still without a leading slash counts as
    // relative. With the program folder "/opt/xv/", the value "img" becomes "/opt/xv/img" and gets
    // its closing slash below.
    if (!value.startsWith(u'/')) value.prepend(programFolder);
    value = platform::paths::ResolveCaseInsensitive(value);
    if (!value.endsWith(u'/')) value += u'/';
    return value;
}

}  // namespace

ProductFolders ReadProductFolders(const QString& programFolder) {
    QString folder = programFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    const QString ini =
        platform::paths::ResolveCaseInsensitive(folder + QStringLiteral("XVGCode.ini"));
    ProductFolders f;
    f.serverMode =
        platform::ini::ReadInt(ini, QStringLiteral("FOLDERS"), QStringLiteral("SERVER"), 0) == 1;
    // Passes folder, not programFolder: relative values are joined without a separator, so
    // "/opt/xv" and "img" would otherwise give "/opt/xvimg/".
    f.server = FolderSetting(ini, QStringLiteral("VXSERVER"), folder);
    f.image = FolderSetting(ini, QStringLiteral("VXIMAGE"), folder);
    f.product = f.serverMode ? f.server : folder;
    // The program folder is the product folder of client mode, whatever this run's mode.
    f.dataFile = folder + QStringLiteral("XV.dat");
    return f;
}

// Initialisation of a local static is thread-safe in C++, so first calls from several threads
// still read the file once.
const ProductFolders& Folders() {
    // Read once: the mode must not change while the program runs.
    static const ProductFolders folders = ReadProductFolders(platform::paths::ExecutableFolder());
    return folders;
}

}  // namespace xvgcode

int CheckRunInServer() {
    return xvgcode::Folders().serverMode ? 1 : 0;
}

QString GetFolderName_VX() {
    return xvgcode::Folders().product;
}
int GetFolderName_VX(char16_t* buffer) {
    return platform::FillPathBuffer(GetFolderName_VX(), buffer, kPathUnits);
}

QString GetFolderName_VXServer() {
    return xvgcode::Folders().server;
}
int GetFolderName_VXServer(char16_t* buffer) {
    return platform::FillPathBuffer(GetFolderName_VXServer(), buffer, kPathUnits);
}

QString GetFolderName_VXImage() {
    return xvgcode::Folders().image;
}
int GetFolderName_VXImage(char16_t* buffer) {
    return platform::FillPathBuffer(GetFolderName_VXImage(), buffer, kPathUnits);
}

QString GetFileName_VXData() {
    return xvgcode::Folders().dataFile;
}
int GetFileName_VXData(char16_t* buffer) {
    return platform::FillPathBuffer(GetFileName_VXData(), buffer, kPathUnits);
}
