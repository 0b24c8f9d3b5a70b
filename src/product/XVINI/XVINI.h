#pragma once
// INI files through the project's INI layer, bound to one file per object.

#include <QString>
#include <QStringList>

// One INI file. Mode 0 reads and writes; mode 1 only reads (SetString refuses). Values
// written are in the file at once, so certainly once the object is gone. Section and key
// names match without regard to case; a file found only in another letter case is used.
// One object belongs to one thread at a time.
class CINIFile {
public:
    using Position = int;  // where a section enumeration stands
    static constexpr int kNameUnits = 260;

    CINIFile(const QString& path, int mode);
    ~CINIFile();
    CINIFile(const CINIFile&) = delete;
    CINIFile& operator=(const CINIFile&) = delete;

    // The file's section names in file order, as they are when the first is asked for: name
    // (kNameUnits units) gets one, and the result is non-zero while a name is returned.
    int GetFirstSectionName(Position& position, char16_t* name);
    int GetNextSectionName(Position& position, char16_t* name);
    int GetFirstSectionName(Position& position, QString& name);
    int GetNextSectionName(Position& position, QString& name);

    // The value of [section] key, empty when missing; the buffer form takes kNameUnits units
    // and returns the units written.
    int GetString(const QString& section, const QString& key, char16_t* value);
    QString GetString(const QString& section, const QString& key);
    // Writes [section] key=value; non-zero when written. reserved is 0.
    int SetString(const QString& section, const QString& key, const QString& value, int reserved);
    // The number at the start of the value into *value; a missing or empty key leaves *value
    // as it was and returns 0.
    int GetNumber(const QString& section, const QString& key, int* value);

    const QString& Path() const { return m_path; }

private:
    QString m_path;
    int m_mode;
    QStringList m_sections;
};
