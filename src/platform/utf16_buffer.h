#pragma once
// Text handed back in a caller's fixed UTF-16 buffer, as the Windows-style calls do.

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstring>

namespace platform {

// Copies text into buffer (capacity units, terminator included), cut so that the terminator
// fits and a surrogate pair is never split. Returns the units written, terminator excluded.
inline int FillBuffer(QStringView text, char16_t* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    qsizetype n = std::min<qsizetype>(text.size(), capacity - 1);
    if (n > 0 && n < text.size() && text[n - 1].isHighSurrogate()) --n;
    if (n > 0) std::memcpy(buffer, text.utf16(), std::size_t(n) * sizeof(char16_t));
    buffer[n] = u'\0';
    return int(n);
}

// Copies a path whole into buffer (capacity units, terminator included); a path that does not
// fit gives the empty text, since a path cut short names another file or folder. Returns the
// units written, terminator excluded.
inline int FillPathBuffer(QStringView path, char16_t* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    return FillBuffer(path.size() < capacity ? path : QStringView(), buffer, capacity);
}

// The text of a terminated buffer of at most capacity units (null gives an empty text).
inline QString FromBuffer(const char16_t* buffer, int capacity) {
    if (buffer == nullptr) return {};
    int n = 0;
    while (n < capacity && buffer[n] != u'\0') ++n;
    return QString::fromUtf16(buffer, n);
}

}  // namespace platform
