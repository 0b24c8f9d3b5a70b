#include "image_directory.h"

#include <algorithm>
#include <string>

namespace {

constexpr char16_t kImageFolder[] = u"Image/";

}  // namespace

int GetImageDirectory(char16_t* buf) {
    char16_t local[kMaxPathChars] = {};
    GetExeDirectory(local);
    const std::size_t folder = std::char_traits<char16_t>::length(local);
    const std::size_t image = std::char_traits<char16_t>::length(kImageFolder);
    if (folder == 0 || folder + image >= kMaxPathChars) {
        buf[0] = u'\0';
        return 1;
    }
    std::copy_n(kImageFolder, image + 1, local + folder);
    std::copy_n(local, folder + image + 1, buf);
    return 1;
}
