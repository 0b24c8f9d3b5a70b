#pragma once
// Splits one text into fields at any of a small set of separator characters and hands the
// fields out by number (counted from 1), as text or as numbers.
//
// Threads: none inside and no locks. An instance is used by one thread at a time; each caller
// makes its own instance for each text (the router does so on worker threads and on the UI
// thread). Instances are never shared between threads.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

// One field's text with its converters. A plain value: the tokenizer keeps its fields by value
// and hands out copies, and nothing derives from it.
class CParseField final {
public:
    // The text read as atoi reads it: leading blanks, an optional sign, decimal digits up to the
    // first other character. No digit gives 0; a value beyond the 32-bit range gives its nearest
    // end.
    int AsInt() const;
    std::int32_t AsLong() const;
    // The AsLong value: a fraction is not read ("2.5" gives 2.0).
    double AsDouble() const;
    // The terminated text; valid while this field lives unchanged.
    const char16_t* AsString() const;

    CParseField& operator=(const QString& text);
    // A null pointer gives an empty text.
    CParseField& operator=(const char16_t* text);

private:
    friend class CParseIt;
    QString m_text;
};

class CParseIt {
public:
    // The separator set holds at most this many characters; longer sets keep their first ones.
    static constexpr int kMaxSeparators = 9;
    // LoadFile reads at most this many UTF-16 units of a file.
    static constexpr qsizetype kLoadFileMaxChars = 2048;

    // Separators ",", no text, no fields.
    CParseIt();
    // Copies the text, takes the separator set as given (an empty set stays empty) and splits at
    // once. Split is called as this class's own, not a derived class's.
    CParseIt(QStringView text, QStringView separators);
    virtual ~CParseIt() = default;

    // Nonzero when c is in the separator set; 0 for an empty set.
    virtual int IsSeparator(char16_t c) const;
    // Takes the text of a file as the held text, without splitting it. The file must exist, be
    // writable and not be locked (flock) by anyone else; its name is matched without regard to
    // case. A file starting with the UTF-16LE byte-order mark is read as UTF-16LE, any other as
    // UTF-8; at most kLoadFileMaxChars units are kept. Nonzero when at least one character was
    // read; 0 when a text is already held or the file cannot be opened (nothing changes then).
    // A file that opened but gave no characters leaves an empty text held.
    virtual int LoadFile(const QString& path);
    // Drops the text and every field; separators back to ",".
    virtual void Clear();
    // Replaces the separator set, then LoadFile; when that succeeds, Split and its result; else 0.
    virtual int ParseFile(const QString& path, QStringView separators);
    virtual int GetCount() const;
    // The terminated separator set.
    virtual const char16_t* GetSeparators() const;
    // Takes the first kMaxSeparators characters (up to a NUL); does not re-split.
    virtual void SetSeparators(QStringView separators);
    // 0 and no change at all when a text is already held (Clear first). Else replaces the
    // separator set, copies the text, splits it and returns 1.
    virtual int Parse(QStringView text, QStringView separators);
    // Rebuilds the fields from the held text: count = separators in the text + 1, empty fields
    // included. 0 when no text is held (the fields stay as they were).
    virtual int Split();

    // A copy of field index; an empty field when index is outside 1..GetCount().
    virtual CParseField GetField(int index) const;
    // Each: out = the field converted, 1; 0 and out untouched when index is out of range.
    virtual int GetLong(int index, std::int32_t& out) const;
    virtual int GetInt(int index, int& out) const;
    virtual int GetDouble(int index, double& out) const;
    // Copies the field's text and a terminator into buffer, which holds capacity units. A text
    // that does not fit is cut to capacity - 1 units, never inside a surrogate pair. 0 and the
    // buffer untouched when index is out of range, buffer is null or capacity below 1.
    virtual int GetString(int index, char16_t* buffer, qsizetype capacity) const;
    // out = the field's text, 1; out emptied and 0 when index is out of range.
    virtual int GetCString(int index, QString& out) const;

private:
    // The field for index, or null when out of range.
    const CParseField* FieldAt(int index) const;

    int m_nCount = 0;
    char16_t m_separators[kMaxSeparators + 1] = {u','};
    std::vector<CParseField> m_fields;
    // The held text; an empty text (from an empty file) is still held.
    QString m_text;
    bool m_hasText = false;
};
