#pragma once
// The relay's own folder in 8-bit (UTF-8) and UTF-16 text, with a trailing '/'. Buffers hold
// kMaxPathChars units; a folder that does not fit gives the empty text.

#include "exe_directory.h"

void GetModuleDirA(char* buf);
void GetModuleDirW(char16_t* buf);
