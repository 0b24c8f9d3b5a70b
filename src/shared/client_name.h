#pragma once
// A client's name as the relay registers it: at most this many UTF-16 units (a longer
// registration is cut). Programs that list clients by name take every name up to it.
inline constexpr int kMaxClientNameUnits = 59;
