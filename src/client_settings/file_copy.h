#pragma once
// File helpers of the settings program. Qt Core only; any thread.

#include <QString>

namespace xvui {

// Copies `source` over `target`: the target is replaced whole, or left as it was when the copy
// fails (a missing source included). Returns true when it was replaced.
bool CopyFileReplacing(const QString& source, const QString& target);

// Clears a read-only mark on a file of the user's (the attributes "normal"); false when the file
// is missing or cannot be changed.
bool MakeWritable(const QString& path);

}  // namespace xvui
