#pragma once
// What a client-mode save leaves behind besides the data file: one record in the change log
// "Except/VXChange.dat" and a dated copy of the data file beside it; and the switch values
// carried from the catalogue's working copy back into the catalogue.
//
// Qt Core only. Threads: the UI thread (saving runs there).

#include <QString>
#include <cstdint>
#include <functional>

namespace xvui {

// Seconds since 1970-01-01 UTC, or -1 when the clock fails.
using SecondsClock = std::function<int64_t()>;
int64_t SystemSeconds();

// The last moment a record is written for: 2031-06-16 07:59:41 UTC.
inline constexpr int64_t kLastLoggedSecond = 1939363181;

// The local time at `seconds` as "%04d%02d%02d-%02d%02d%02d".
QString ChangeLogStamp(int64_t seconds);

// Copies the data file to productFolder + "Except/" + stamp + "-vx.tmp", replacing a file of that
// name. Nothing happens when the data file cannot be read.
void BackupDataFile(const QString& productFolder, const QString& dataFile, const QString& stamp);

// Appends "<stamp> : XVUI Changed (Protect = <state>)" and two CR LF pairs to
// productFolder + "Except/VXChange.dat" after the backup of `dataFile`. Returns 1 when the record
// was written; 0 with neither record nor backup when the clock failed or is past
// kLastLoggedSecond, or the log cannot be opened (for instance with no "Except" folder).
int WriteChangeLog(const QString& productFolder, const QString& dataFile, int protectState,
                   const SecondsClock& clock = SystemSeconds);

// Carries DISABLE of every section of `source` into the same section of `target`, where both
// hold a non-empty value and the texts differ. No other key and no section is added. Returns 1.
int MergeDisableValues(const QString& source, const QString& target);

}  // namespace xvui
