#pragma once
// The administration tool's own texts by number, and the one-step "%s" filling they use.

#include <QString>
#include <initializer_list>

inline constexpr int IDS_TOOL_CHANGE_TIME = 2;  // the date/time tool's entry in the launcher
inline constexpr int IDS_COLUMN_COMPUTER = 3;
inline constexpr int IDS_COLUMN_DATETIME = 5;
inline constexpr int IDS_ROW_DATETIME = 6;  // "%s" five times: year, month, day, hour, minute

// The text of id; empty for an id the tool does not have.
QString LoadToolString(int id);

// Fills each "%s" of format with the next argument in one pass, so that a "%s" or "%2" inside an
// argument is kept as it is. A "%s" without an argument becomes empty.
QString FormatStrings(const QString& format, std::initializer_list<QString> args);
