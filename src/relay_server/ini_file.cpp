/*
 * Reads one INI value into the caller's buffer and falls back to the default when the reader
 * returns 0.
 */
#include "ini_file.h"

#include <QString>
#include <cstring>

#include "ini_profile.h"

namespace {

// Copies src into dst (capacity bytes, terminated), never ending inside a UTF-8 character.
void CopyCut(char* dst, std::size_t capacity, const char* src) {
    if (capacity == 0) return;
    std::size_t n = std::strlen(src);
    if (n > capacity - 1) {
        // src[n] is the first byte left out; while it continues a character, the cut moves back.
        // With capacity 4, "abé" goes from 3 bytes to 2, leaving "ab".
        n = capacity - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

CIniFile::CIniFile(const char* path) : m_path(path ? path : "") {}

void CIniFile::GetString(const char* section, const char* key, const char* def, char* buf,
                         std::size_t capacity) const {
    if (platform::ini::ReadString8(QString::fromStdString(m_path), section, key, "", buf,
                                   capacity) == 0) {
        CopyCut(buf, capacity, def ? def : "");
    }
}
