#pragma once
// The settings-data calls. One data file is open at a time in the whole process; the calls act
// on it. Every call is safe from any thread (one mutex guards the open file), so a page may
// finish its load or save on a thread of its own while the host waits.

#include <QString>

// Open modes.
inline constexpr int OPEN_READ = 1;        // load an existing file; no writes
inline constexpr int OPEN_CREATE = 16;     // a new, empty file, on disk complete at the close
inline constexpr int OPEN_READWRITE = 17;  // read and update an existing file

// Opens path in mode; non-zero when open. Fails (0) while another file is open, for an unknown
// mode, for a file that cannot be read or is no data file (OPEN_READ, OPEN_READWRITE), and for
// a file that cannot be created (OPEN_CREATE; the folder is checked at once).
int OpenXVData(const QString& path, int mode);

// Copies the record (item, index) into buffer (size bytes) and zeroes the rest of it; count is
// the number of values asked for, always 1. Non-zero when the record exists and fits; 0 (the
// buffer untouched) otherwise or when no file is open.
int GetXVData(int item, int index, int count, int size, void* buffer);

// Sets the record (item, index) to size bytes of data, replacing an earlier one. Non-zero when
// set; 0 when no file is open for writing, for negative numbers or a size that would make the
// file too large to read back.
int SetXVData(int item, int index, int size, const void* data);

// Closes the open file. After OPEN_CREATE, or OPEN_READWRITE with changes, the file is written
// to a temporary file beside it and renamed over the path. Non-zero when closed and (where due)
// written; 0 when nothing was open or the write failed (the old file then stays as it was).
int CloseXVData();

// Why the last OpenXVData or CloseXVData that failed in this process failed: the step, the
// path and the system's reason (for example "write /p/XV.dat.temp: File too large"); empty
// before any failure.
QString XVDataLastError();
