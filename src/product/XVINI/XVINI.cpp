/*
 * Reads and writes one INI file whose path is resolved once, at construction. Values are looked up
 * in the file by path on each call, while section names are enumerated from a list held in the
 * object. The buffer overloads fetch a QString through their counterparts and then copy it out.
 */
#include "XVINI.h"

#include "ini_profile.h"
#include "paths.h"
#include "utf16_buffer.h"

CINIFile::CINIFile(const QString& path, int mode)
    : m_path(platform::paths::ResolveCaseInsensitive(platform::paths::FromSettingPath(path))),
      m_mode(mode) {}

CINIFile::~CINIFile() = default;

int CINIFile::GetFirstSectionName(Position& position, QString& name) {
    // Takes a fresh list and so also changes what any other enumeration running on this object
    // will see.
    m_sections = platform::ini::SectionNames(m_path);
    position = 0;
    return GetNextSectionName(position, name);
}

int CINIFile::GetNextSectionName(Position& position, QString& name) {
    // With 3 sections the position goes 0, 1, 2, 3; at 3 the name is cleared and 0 ends the loop.
    if (position < 0 || position >= m_sections.size()) {
        name.clear();
        return 0;
    }
    name = m_sections[position++];
    return 1;
}

int CINIFile::GetFirstSectionName(Position& position, char16_t* name) {
    QString text;
    const int found = GetFirstSectionName(position, text);
    platform::FillBuffer(text, name, kNameUnits);
    return found;
}

int CINIFile::GetNextSectionName(Position& position, char16_t* name) {
    QString text;
    const int found = GetNextSectionName(position, text);
    platform::FillBuffer(text, name, kNameUnits);
    return found;
}

QString CINIFile::GetString(const QString& section, const QString& key) {
    return platform::ini::ReadString(m_path, section, key, QString());
}

int CINIFile::GetString(const QString& section, const QString& key, char16_t* value) {
    return platform::FillBuffer(GetString(section, key), value, kNameUnits);
}

int CINIFile::SetString(const QString& section, const QString& key, const QString& value, int) {
    // Any mode other than 0 refuses, before the file is touched.
    if (m_mode != 0) return 0;
    return platform::ini::WriteString(m_path, section, key, value) ? 1 : 0;
}

int CINIFile::GetNumber(const QString& section, const QString& key, int* value) {
    const std::optional<QString> text = platform::ini::Lookup(m_path, section, key);
    if (!text || text->isEmpty() || value == nullptr) return 0;
    *value = platform::ini::LeadingInt(*text);
    return 1;
}
