/*
 * Builds the image folder's path from the executable's folder, passing an empty folder on as empty
 * rather than as "Image/".
 */
#include "image_directory.h"

#include <QString>

#include "utf16_buffer.h"

int GetImageDirectory(char16_t* buf) {
    char16_t local[kMaxPathChars] = {};
    GetExeDirectory(local);
    const QString folder = QString::fromUtf16(local);
    platform::FillPathBuffer(folder.isEmpty() ? QString() : folder + QStringLiteral("Image/"), buf,
                             int(kMaxPathChars));
    return 1;
}
