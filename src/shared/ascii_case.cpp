/*
 * Compares texts unit by unit after AsciiLower, which changes A to Z alone; the three public
 * functions all rest on it and so agree on what is equal.
 */
#include "ascii_case.h"

namespace {

char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// The caller makes sure that needle fits at this position; no range is checked here.
bool MatchesAt(QStringView haystack, qsizetype at, QStringView needle) {
    for (qsizetype i = 0; i < needle.size(); ++i) {
        if (AsciiLower(haystack[at + i].unicode()) != AsciiLower(needle[i].unicode())) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool EqualsIgnoringAsciiCase(QStringView a, QStringView b) {
    return a.size() == b.size() && MatchesAt(a, 0, b);
}

bool ContainsIgnoringAsciiCase(QStringView haystack, QStringView needle) {
    // An empty needle is found in any text, even an empty one.
    for (qsizetype at = 0; at + needle.size() <= haystack.size(); ++at) {
        if (MatchesAt(haystack, at, needle)) return true;
    }
    return false;
}

QString AsciiLowerCopy(QStringView text) {
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) out[i] = QChar(AsciiLower(text[i].unicode()));
    return out;
}
