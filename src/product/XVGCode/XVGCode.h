#pragma once
// The product's utility services: mode and folders, file names, version checks, message boxes,
// starting and ending programs, deleting folders.
//
// Folders end with '/'. Functions that fill a caller's buffer take one of kPathUnits UTF-16
// units and return the units written (terminator excluded); a path that does not fit gives the
// empty text, never a cut one. The QString forms give the whole text. All of them are for the UI
// thread, unless a comment says otherwise.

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
// The default data file of client mode, in both modes: "XV.dat" in the program folder (the
// product folder of client mode). Any thread.
int GetFileName_VXData(char16_t* buffer);
QString GetFileName_VXData();

// Version checks as the callers need them answered here.
int CheckVersionIsNT();      // 1
int CheckVXUIVersionIsNT();  // 1
int CheckVer_Tarnwick();     // 0

// The path of a special folder: "Desktop" is the user's desktop folder (no trailing '/').
// Other names give an empty text and 0. Any thread.
int GetSpecialFolderPath2000(char16_t* buffer, const QString& name);
QString GetSpecialFolderPath2000(const QString& name);

// A modal message box through the prompt seam; returns the button pressed (OK 1, Cancel 2,
// Yes 6, No 7). type is the Windows message-box type (buttons, icon, default button). A null
// or empty caption: the program's own name. The id form takes both texts from the string
// table; caption id 0 is none.
int VXNMsg(const QString& text, const QString& caption, unsigned type);
int VXNMsg(int textId, int captionId, unsigned type);

// Starts a Windows command line at once, without a shell: split as Windows splits it, the
// first word is the program ("X.exe" is the executable X in the same folder; a bare name is a
// sibling of this program), the rest its arguments. show is accepted for the callers' sake;
// windows decide for themselves how they open. Non-zero when started. Never waits. Any thread.
int WinExecWide(const QString& commandLine, int show);
// The same, run as the current user: Linux has no system account that a desktop program could
// borrow, and nothing is started with more rights than the caller's.
int RequestWinExecBySystemAndUserDesktop(const QString& commandLine);

// Ends every running process of this user whose executable is exactly that file ("X.exe"
// is the executable X), never the calling process: SIGTERM, then SIGKILL for those still
// running after a bounded wait. Returns the number of processes it ended. Blocks for the wait.
int TerminateProgram(const QString& path);

// Deletes a folder with everything in it. Symbolic links inside are removed, never followed
// (nothing outside the folder is touched); a link given as the folder is removed itself.
// Refuses "/" and an empty path. Non-zero when the folder no longer exists. Any thread.
int DeleteDirectory(const QString& path);

// The white of the settings dialogs' backgrounds, as a Windows colour value (0x00BBGGRR).
inline constexpr std::uint32_t g_brushWhite = 0x00FFFFFF;

namespace xvgcode {

// What "XVGCode.ini" in a program folder says: section [FOLDERS], SERVER=1 for server mode,
// VXSERVER and VXIMAGE the server and image folders (empty or missing: the program folder;
// a drive-letter path maps below the drive root; a relative one lies in the program folder).
struct ProductFolders {
    bool serverMode = false;
    QString product;
    QString server;
    QString image;
    QString dataFile;  // the default data file of client mode
};
ProductFolders ReadProductFolders(const QString& programFolder);

// The folders of this run: ReadProductFolders of the program's own folder, read once.
const ProductFolders& Folders();

}  // namespace xvgcode
