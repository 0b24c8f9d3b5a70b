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

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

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

// Writes several keys into one reading of the file, one after the other with the rules of
// WriteString, and saves it once. Returns false, writing nothing, when one of them holds a line
// break or the file cannot be written.
struct KeyWrite {
    QString section;
    QString key;
    QString value;
};
bool WriteStrings(const QString& file, const std::vector<KeyWrite>& writes);

// One reading of a file, parsed once, answering the reading calls above with their rules (the
// calls themselves are made of it). Only section and key lines are kept, and of a section that
// comes again only its first copy, so comments and repeats cost nothing past the read; a look-up
// costs one hash probe and the keys of one section.
class ParsedFile {
public:
    // Reads `file`; with maxBytes > 0 no more than its first maxBytes bytes, up to the last line
    // end among them (Cut() then says that the file went on).
    explicit ParsedFile(const QString& file, qint64 maxBytes = 0);

    bool Exists() const { return m_exists; }  // the file could be opened
    bool Cut() const { return m_cut; }

    std::optional<QString> Lookup(QStringView section, QStringView key) const;
    QString ReadString(QStringView section, QStringView key, const QString& def,
                       int capacity = 0) const;
    int ReadInt(QStringView section, QStringView key, int def) const;
    QStringList SectionNames() const;
    QStringList KeyNames(QStringView section) const;

private:
    struct Span {
        qsizetype at = 0;  // in m_text
        qsizetype size = 0;
    };
    struct Section {
        Span name;
        std::size_t firstKey = 0;  // in m_keys; the keys run to the next section's firstKey
        std::size_t keyEnd = 0;
        int nextSameHash = -1;  // the next section whose name hashes alike
    };
    struct Key {
        Span name;
        Span value;
    };

    void AddLine(QStringView line);
    void AddUtf16Line(QByteArrayView bytes);  // little-endian units, without the line end
    Span Keep(QStringView text);
    QStringView View(Span s) const { return QStringView(m_text).mid(s.at, s.size); }
    int FindSection(QStringView name) const;

    bool m_exists = false;
    bool m_cut = false;
    QString m_text;  // the names and values, one after the other
    std::vector<Section> m_sections;
    std::vector<Key> m_keys;
    QHash<quint64, int> m_firstWithHash;  // folded-name hash -> first section of that hash
    int m_current = -1;                   // the section whose keys are being read; -1 for none
};

// A hash of a name that equal names without regard to case share.
quint64 FoldedHash(QStringView name);

// Leading decimal integer of a text, as the profile API and atoi read it: blanks, an optional
// sign, digits; no digits gives 0; saturates at the int range.
int LeadingInt(QStringView text);

}  // namespace platform::ini
