#pragma once
// Comparisons that ignore the case of the ASCII letters A-Z only. Names and command words on
// the wire are compared this way: Unicode case folding would let "ſ" stand for "s" or "K"
// (Kelvin sign) for "k", so a name could reach a client it does not spell.

#include <QString>
#include <QStringView>

// True when a and b have the same length and differ at most in the case of ASCII letters.
bool EqualsIgnoringAsciiCase(QStringView a, QStringView b);

// True when needle occurs in haystack, ignoring the case of ASCII letters only.
bool ContainsIgnoringAsciiCase(QStringView haystack, QStringView needle);

// A copy of text with A-Z lowered and nothing else changed: a key under which texts that
// EqualsIgnoringAsciiCase holds equal are one.
QString AsciiLowerCopy(QStringView text);
