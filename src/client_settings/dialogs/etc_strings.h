#pragma once
// The texts of the settings packages and the small dialogs, by their numbers. Qt Core only; any
// thread.

#include <QString>

namespace xvui {

inline constexpr int IDS_HELP_NOT_OPENED = 127;
inline constexpr int IDS_INVALID_FILE_NAME = 138;
inline constexpr int IDS_RESTORE_ACCOUNT = 162;
inline constexpr int IDS_FILE_MISSING = 1109;
inline constexpr int IDS_FILE_NOT_WRITABLE = 1110;

// The text of `id`; empty for a number without one.
QString EtcString(int id);

}  // namespace xvui
