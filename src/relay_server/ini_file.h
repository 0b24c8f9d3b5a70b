#pragma once
// Small 8-bit reader of one INI file with per-key defaults.

#include <cstddef>
#include <string>

class CIniFile {
public:
    // Keeps a copy of the whole path: one cut to a Windows path's length would name another
    // file, and a relay in a deep folder would lose its settings.
    explicit CIniFile(const char* path);
    virtual ~CIniFile() = default;

    // Fills buf (capacity bytes) with the value, or with def when the key is missing or empty.
    void GetString(const char* section, const char* key, const char* def, char* buf,
                   std::size_t capacity) const;

private:
    std::string m_path;
};
