#pragma once
// The running program's folder, with a trailing separator, for programs that must not rely on
// the current directory.

#include <cstddef>

constexpr std::size_t kMaxPathChars = 260;

// Fills buf (kMaxPathChars units) with the executable's folder, a trailing '/' and the
// terminator. A folder that does not fit gives the empty text.
void GetExeDirectory(char16_t* buf);

// The same through a zero-filled buffer of its own; returns 1.
int CopyExeDirectory(char16_t* buf);
