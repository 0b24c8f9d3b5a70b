#pragma once
// The product's utility services: mode and folders, file names, version checks, message boxes,
// starting and ending programs, deleting folders.
//
// Folders end with '/'. Functions that fill a caller's buffer take one of kPathUnits UTF-16
// units and return the units written (terminator excluded); the QString forms give the whole
// text. All of them are for the UI thread, unless a comment says otherwise.

#include <QString>
#include <cstdint>

inline constexpr int kPathUnits = 260;

// Non-zero in server mode (on the server PC), 0 in client mode. Fixed for the run. Any thread.
int CheckRunInServer();

// The product folder: the program folder in client mode, the server folder in server mode.
// Any thread.
int GetFolderName_VX(char16_t* buffer);
QString GetFolderName_VX();
// The server folder and the image folder. Any thread.
int GetFolderName_VXServer(char16_t* buffer);
QString GetFolderName_VXServer();
int GetFolderName_VXImage(char16_t* buffer);
QString GetFolderName_VXImage();
// The default data file: "XV.dat" in the product folder. Any thread.
int GetFileName_VXData(char16_t* buffer);
QString GetFileName_VXData();

namespace xvgcode {

// What "XVGCode.ini" in a program folder says: section [FOLDERS], SERVER=1 for server mode,
// VXSERVER and VXIMAGE the server and image folders (empty or missing: the program folder;
// a drive-letter path maps below the drive root; a relative one lies in the program folder).
struct ProductFolders {
    bool serverMode = false;
    QString product;
    QString server;
    QString image;
};
ProductFolders ReadProductFolders(const QString& programFolder);

// The folders of this run: ReadProductFolders of the program's own folder, read once.
const ProductFolders& Folders();

}  // namespace xvgcode
