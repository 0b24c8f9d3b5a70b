#pragma once
// Small 8-bit reader of one INI file with per-key defaults.

#include <cstddef>

class CIniFile {
public:
    explicit CIniFile(const char* path);  // keeps a copy of at most 259 bytes
    virtual ~CIniFile() = default;

    // Fills buf (capacity bytes) with the value, or with def when the key is missing or empty.
    void GetString(const char* section, const char* key, const char* def, char* buf,
                   std::size_t capacity) const;

private:
    char m_path[260];
};
