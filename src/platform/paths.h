#pragma once
// Paths as the programs meet them in settings written for Windows.

#include <QString>

namespace platform::paths {

// The folder of the running executable (/proc/self/exe) with a trailing '/'.
QString ExecutableFolder();

// The folder below which drive-letter paths live: $PCVESTRA_DRIVE_ROOT when set, else
// $XDG_DATA_HOME/pcvestra, else $HOME/.local/share/pcvestra. No trailing '/'.
QString DriveRoot();

// A path from a settings file: '\' and '/' both separate; "C:\VXS\VmqLog" becomes
// DriveRoot() + "/c/VXS/VmqLog" (the drive letter in lower case); other paths keep their form
// with '/' separators. Repeated separators are kept as written.
QString FromSettingPath(const QString& path);

// Finds an existing file or folder the way Windows would, without regard to case: each
// component that does not exist as written is looked up case-insensitively in its folder
// (the first match in name order wins). Components that match nothing are kept as written,
// so the result can be used to create the missing part.
QString ResolveCaseInsensitive(const QString& path);

}  // namespace platform::paths
