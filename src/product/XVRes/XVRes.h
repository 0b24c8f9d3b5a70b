#pragma once
// The product's texts by number (Korean), compiled in.

// The text of `id`; an id with no text gives an empty text, never null. The text lives as long
// as the program: callers copy it when they keep it. Safe to call from any thread.
const char16_t* LoadStringDLLW(int id);
