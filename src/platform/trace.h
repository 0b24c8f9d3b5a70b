#pragma once
// Debugging traces. They write nothing unless PCVESTRA_TRACE is set to a non-empty value other
// than "0"; then each trace is one line on stderr. Safe to call from any thread.

#include <QString>

namespace platform {

bool TraceEnabled();
void Trace(const QString& text);

}  // namespace platform
