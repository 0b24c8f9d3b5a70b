#pragma once
// INI files with the rules of the Windows profile API: section and key names match without
// regard to case, the first match wins, values are trimmed (and lose one pair of enclosing
// quotes), a missing file, section or key gives the default, results are cut to the caller's
// capacity, and writes keep the rest of the file. Files are UTF-8; a UTF-16LE file with a
// byte-order mark is read as well and keeps that form when written. Every call reads the file
// anew; writes go to a temporary file that is renamed over the old one.
//
// All functions are safe to call from any thread; concurrent writers of one file are not
// serialised against each other (last rename wins).

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>

namespace platform::ini {

// The value of [section] key, or nullopt when the file, the section or the key is missing.
// A key present with nothing after "=" gives an empty string.
std::optional<QString> Lookup(const QString& file, const QString& section, const QString& key);

// The profile call for strings: the value, or def when missing; cut to capacity - 1 UTF-16
// units when capacity > 0 (a surrogate pair is never split).
QString ReadString(const QString& file, const QString& section, const QString& key,
                   const QString& def, int capacity = 0);

// The 8-bit form: fills buf (capacity bytes, always terminated when capacity > 0) with the
// UTF-8 value or def, cut on a character boundary; returns the bytes written, terminator
// excluded.
std::size_t ReadString8(const QString& file, const char* section, const char* key,
                        const char* def, char* buf, std::size_t capacity);

// The profile call for integers: the decimal number at the start of the value (after blanks and
// an optional sign); a value that does not begin with a number gives 0; missing or empty gives
// def.
int ReadInt(const QString& file, const QString& section, const QString& key, int def);

// Writes [section] key=value, adding the key at the end of its section or the section at the
// end of the file. A null value (nullopt) deletes the key. Returns false when the file cannot
// be written, or when the section, key or value holds a line break.
bool WriteString(const QString& file, const QString& section, const QString& key,
                 const std::optional<QString>& value);

// Deletes a whole section (every copy of it). Returns false when the file cannot be written.
bool DeleteSection(const QString& file, const QString& section);

// Section names in file order (the first spelling of each); empty when the file is missing.
QStringList SectionNames(const QString& file);

// Key names of a section in file order; empty when the file or section is missing.
QStringList KeyNames(const QString& file, const QString& section);

// Leading decimal integer of a text, as the profile API and atoi read it: blanks, an optional
// sign, digits; no digits gives 0; saturates at the int range.
int LeadingInt(QStringView text);

}  // namespace platform::ini
