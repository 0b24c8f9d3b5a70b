#pragma once
// Debugging traces. They write nothing unless PCVESTRA_TRACE is set to a non-empty value other
// than "0"; then each trace is one line on stderr. Safe to call from any thread.

#include <QString>

namespace platform {

bool TraceEnabled();
void Trace(const QString& text);

// One line on stderr, always, after the program's name: for a failure that switches a function
// off, with the path and the reason, so that it is never silent.
void Report(const QString& text);

}  // namespace platform
