// Writes the factory data file: the settings window's own items and the sample pages' items,
// each with its factory value.
#include <cstdint>
#include <cstdio>

#include "XVData.h"
#include "sample_items.h"

namespace {

bool SetInt(int item, std::int32_t value) {
    return SetXVData(item, 0, 4, &value) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_xvorg <XVOrg.dat>\n");
        return 2;
    }
    if (!OpenXVData(QString::fromLocal8Bit(argv[1]), OPEN_CREATE)) {
        std::fprintf(stderr, "make_xvorg: cannot create: %s\n", qPrintable(XVDataLastError()));
        return 1;
    }
    const char16_t noDesktop[] = u"";
    bool ok = SetInt(45, 1)    // the system is of the NT family
              && SetInt(1, 1)  // protection running
              && SetXVData(44, 0, sizeof noDesktop, noDesktop) != 0  // no desktop path
              && SetInt(51, 15)                                      // reboot wait, seconds
              && SetInt(sample::kItemLockEnabled, sample::kDefaultLockEnabled) &&
              SetInt(sample::kItemLockMinutes, sample::kDefaultLockMinutes) &&
              SetXVData(sample::kItemNoticeText, 0, sizeof sample::kDefaultNoticeText,
                        sample::kDefaultNoticeText) != 0 &&
              SetInt(sample::kItemNoticeAtLogon, sample::kDefaultNoticeAtLogon);
    ok = CloseXVData() != 0 && ok;
    if (!ok) {
        const QString why = XVDataLastError();
        std::fprintf(stderr, "make_xvorg: cannot write %s%s%s\n", argv[1], why.isEmpty() ? "" : ": ",
                     qPrintable(why));
    }
    return ok ? 0 : 1;
}
