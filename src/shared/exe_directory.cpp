/*
 * Gives the running program's folder as terminated UTF-16 text in a fixed-size buffer, with the
 * empty text for a folder that is unknown or too long.
 */
#include "exe_directory.h"

#include <algorithm>
#include <string>

#include "paths.h"

void GetExeDirectory(char16_t* buf) {
    const QString folder = platform::paths::ExecutableFolder();
    // The terminator needs a unit as well, so 259 units still fit in 260 and 260 do not.
    if (folder.isEmpty() || std::size_t(folder.size()) >= kMaxPathChars) {
        buf[0] = u'\0';
        return;
    }
    std::copy_n(reinterpret_cast<const char16_t*>(folder.utf16()), folder.size(), buf);
    buf[folder.size()] = u'\0';
}

int CopyExeDirectory(char16_t* buf) {
    char16_t local[kMaxPathChars] = {};
    GetExeDirectory(local);
    const std::size_t n = std::char_traits<char16_t>::length(local);
    std::copy_n(local, n + 1, buf);
    return 1;
}
