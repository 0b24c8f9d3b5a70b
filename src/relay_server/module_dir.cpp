/*
 * Fetches the executable's folder for callers that pass in a plain character buffer.
 */
#include "module_dir.h"

#include <cstring>

#include "paths.h"

void GetModuleDirA(char* buf) {
    const QByteArray folder = platform::paths::ExecutableFolder().toUtf8();
    if (folder.isEmpty() || std::size_t(folder.size()) >= kMaxPathChars) {
        buf[0] = '\0';
        return;
    }
    // The extra byte is the terminating zero that QByteArray keeps.
    std::memcpy(buf, folder.constData(), std::size_t(folder.size()) + 1);
}

void GetModuleDirW(char16_t* buf) {
    GetExeDirectory(buf);
}
