#pragma once
// The product's release versions and the stored settings password of a client PC.
//
// The settings password must be read back (it is handed to sibling programs), so it is kept as
// text in "XVSettings.pw" in the product folder, mode 0600, and never in a data file, a package
// or a file sent to another PC. UI thread only.

#include <QString>

inline constexpr int kPasswordUnits = 21;      // a password buffer, terminator included
inline constexpr int kPasswordMaxLength = 20;  // UTF-16 units
inline constexpr int kReleaseServerUnits = 40;

// The release version text; buffer of kPathUnits (260) and of kReleaseServerUnits units.
// Return the units written.
int GetReleaseVersion(char16_t* buffer);
int GetReleaseVersion_Server(char16_t* buffer);

// Fills password (kPasswordUnits units) with the stored settings password, or an empty text
// when none is stored or the file is damaged. reserved is unused (null). 1 when one was read.
int ReadEnvironmentInfo(char16_t* password, void* reserved);
// Stores the settings password (terminated, at most 20 units) as the product folder's; the
// data file just written is named but never holds it. An empty or over-long password stores
// nothing. 1 when stored.
int WriteEnvironmentInfo_Main(const char16_t* dataFile, const char16_t* password, void* reserved);
int WriteEnvironmentInfo(const char16_t* password, void* reserved);

namespace xvsn {

// A password fits when it has 1 to 20 UTF-16 units and no NUL.
bool IsValidPassword(QStringView password);

// The settings password file of a product folder (ending in '/').
QString SettingsPasswordFile(const QString& productFolder);

struct StoredPassword {
    enum State { Missing, Valid, Damaged } state = Missing;
    QString password;
};
// The settings password stored in productFolder. A file that holds no valid password is
// Damaged (never taken for a missing one: that would let anyone choose a new password).
StoredPassword ReadSettingsPassword(const QString& productFolder);
// Replaces it (temporary file and rename, 0600 from creation). False for an invalid password
// or a failed write; for the latter the system's reason in *error when given.
bool StoreSettingsPassword(const QString& productFolder, QStringView password,
                           QString* error = nullptr);

}  // namespace xvsn
