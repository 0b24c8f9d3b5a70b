#pragma once
// Items of the sample pages in the data file, and their factory values.

#include <cstdint>

namespace sample {

// Screen lock page (catalogue number 3000).
inline constexpr int kLockPageId = 3000;
inline constexpr int kItemLockEnabled = 3001;  // int32: 1 = lock the screen when idle
inline constexpr int kItemLockMinutes = 3002;  // int32: idle minutes, 1 to 120
inline constexpr std::int32_t kDefaultLockEnabled = 0;
inline constexpr std::int32_t kDefaultLockMinutes = 10;

// Notice page (catalogue number 3100).
inline constexpr int kNotePageId = 3100;
inline constexpr int kItemNoticeText = 3101;     // UTF-16LE with terminator, at most 128 units
inline constexpr int kItemNoticeAtLogon = 3102;  // int32: 1 = show the notice at logon
inline constexpr int kNoticeUnits = 128;
inline constexpr char16_t kDefaultNoticeText[] = u"이 컴퓨터는 보호되고 있습니다.";
inline constexpr std::int32_t kDefaultNoticeAtLogon = 1;
// Records between the notice page and the edited client carry the page's number as their kind.
inline constexpr std::int32_t kNoticeRecordCode = kNotePageId;

}  // namespace sample
