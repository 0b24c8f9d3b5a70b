#pragma once
// The settings program's own texts, by number (the product's string library holds the others).
// Qt Core only; any thread.

#include <QString>

namespace xvui {

inline constexpr int IDS_SYSMENU_ABOUT = 101;
inline constexpr int IDS_PROTECT_RUNNING = 129;
inline constexpr int IDS_PROTECT_STOPPED = 130;
inline constexpr int IDS_NETWORK_UNSTABLE = 131;
inline constexpr int IDS_BUTTON_FONT = 132;
inline constexpr int IDS_SAVE_FAILED = 133;
inline constexpr int IDS_SCHEDULE_CATEGORY = 134;
inline constexpr int IDS_SCHEDULE_BUTTON = 135;
inline constexpr int IDS_DEFAULT_SCHEDULE_QUESTION = 136;
inline constexpr int IDS_SWITCH_CAPTION = 137;
inline constexpr int IDS_SWITCH_CONFIRM = 141;
inline constexpr int IDS_CATALOG_MISSING = 1111;        // %1: the path looked at
inline constexpr int IDS_MORE_PAGES_NOT_LOADED = 1112;  // %1: how many more
inline constexpr int IDS_PACKAGE_NOT_WRITTEN = 1113;    // %1: the package's path, %2: why
inline constexpr int IDS_APP_TITLE = 57344;

// The text of `id`; empty for a number the program has no text for.
QString ProgramString(int id);

}  // namespace xvui
