#pragma once
// The folder from which the programs load their logo bitmaps.

#include "exe_directory.h"

// Fills buf (kMaxPathChars units) with the executable's folder followed by "Image/" and the
// terminator; returns 1. A folder that does not fit gives the empty text, which callers take
// as "no image" (never as a path relative to the current folder).
int GetImageDirectory(char16_t* buf);
