/*
 * Holds one text and cuts it into numbered fields. The text comes in through the constructor,
 * Parse or LoadFile and stays until Clear; while it is held, Parse and LoadFile refuse another.
 * LoadFile only stores the text, so Split must follow before the getters find its fields. The
 * getters share one range-checked lookup, and a new separator set has no effect on existing fields
 * until the next Split.
 */
#include "parse_it.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>

#include "ini_profile.h"
#include "paths.h"
#include "unique_fd.h"

namespace {

using platform::UniqueFd;

// Enough bytes for kLoadFileMaxChars units in either encoding, a byte-order mark included.
constexpr qsizetype kLoadFileMaxBytes = 4 * CParseIt::kLoadFileMaxChars + 4;

// One read may return fewer bytes than asked for, so reading goes on until max or the end of the
// file. An interrupted read is repeated; another error ends the loop, and the bytes got so far are
// returned.
QByteArray ReadUpTo(int fd, qsizetype max) {
    QByteArray bytes(max, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < max) {
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(max - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

QString DecodeFileText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        // Units as they stand; an odd last byte is dropped.
        QString text;
        // With 7 bytes, 5 follow the mark, which makes 2 units and leaves the last byte out.
        const qsizetype units = (bytes.size() - 2) / 2;
        text.reserve(units);
        for (qsizetype i = 0; i < units; ++i) {
            const auto lo = static_cast<unsigned char>(bytes[2 + 2 * i]);
            const auto hi = static_cast<unsigned char>(bytes[3 + 2 * i]);
            // The low byte comes first: 0x41 then 0x00 gives U+0041, "A".
            text.append(QChar(char16_t(lo | hi << 8)));
        }
        return text;
    }
    // The decoder skips a UTF-8 byte-order mark.
    QStringDecoder utf8(QStringDecoder::Utf8);
    return utf8.decode(bytes);
}

}  // namespace

int CParseField::AsInt() const {
    return platform::ini::LeadingInt(m_text);
}

std::int32_t CParseField::AsLong() const {
    return platform::ini::LeadingInt(m_text);
}

double CParseField::AsDouble() const {
    return AsLong();
}

const char16_t* CParseField::AsString() const {
    return reinterpret_cast<const char16_t*>(m_text.utf16());
}

CParseField& CParseField::operator=(const QString& text) {
    m_text = text;
    return *this;
}

CParseField& CParseField::operator=(const char16_t* text) {
    m_text = text != nullptr ? QString::fromUtf16(text) : QString();
    return *this;
}

CParseIt::CParseIt() = default;

CParseIt::CParseIt(QStringView text, QStringView separators) {
    SetSeparators(separators);
    m_text = text.toString();
    m_hasText = true;
    CParseIt::Split();
}

// The scan stops at the set's terminator, so a NUL in the text is never taken for a separator.
int CParseIt::IsSeparator(char16_t c) const {
    for (const char16_t* s = m_separators; *s != u'\0'; ++s) {
        if (*s == c) return 1;
    }
    return 0;
}

int CParseIt::LoadFile(const QString& path) {
    if (m_hasText) return 0;
    const QString resolved = platform::paths::ResolveCaseInsensitive(path);
    // Only reads follow, but O_RDWR makes the open itself fail for a file this user may not write.
    const UniqueFd fd(
        ::open(QFile::encodeName(resolved).constData(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) return 0;
    struct stat st;
    // Root opens a file with no write permission for writing all the same; it is still a
    // read-only file. Anything but a regular file could block the read.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) {
        return 0;
    }
    // Shared with nobody: a file another holder has locked is refused, and ours keeps others
    // out while we read.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return 0;

    // The byte limit allows 4 bytes per unit, so plain ASCII can decode to far more than 2048
    // units; hence the second cut, made on the decoded text.
    QString text = DecodeFileText(ReadUpTo(fd.Get(), kLoadFileMaxBytes));
    if (text.size() > kLoadFileMaxChars) {
        qsizetype n = kLoadFileMaxChars;
        // A high surrogate as the last kept unit would lose its partner, so 2047 units are kept in
        // that case.
        if (text[n - 1].isHighSurrogate()) --n;
        text.truncate(n);
    }
    m_text = text;
    m_hasText = true;
    // The text counts as held even when this returns 0 for an empty one, so a further LoadFile or
    // Parse is refused until Clear.
    return m_text.isEmpty() ? 0 : 1;
}

void CParseIt::Clear() {
    m_text.clear();
    m_hasText = false;
    m_fields.clear();
    m_nCount = 0;
    SetSeparators(u",");
}

int CParseIt::ParseFile(const QString& path, QStringView separators) {
    // Unlike Parse, this replaces the separators before it is known whether a text is already
    // held, so they change even when the load is refused.
    SetSeparators(separators);
    if (!LoadFile(path)) return 0;
    return Split();
}

int CParseIt::GetCount() const {
    return m_nCount;
}

const char16_t* CParseIt::GetSeparators() const {
    return m_separators;
}

void CParseIt::SetSeparators(QStringView separators) {
    qsizetype n = 0;
    // A NUL ends the set, as it ends the stored copy.
    while (n < separators.size() && n < kMaxSeparators && separators[n] != u'\0') {
        m_separators[n] = separators[n].unicode();
        ++n;
    }
    // n is at most 9 and the array has 10 units, so at least one NUL always ends the set, and
    // nothing of a longer earlier set remains.
    std::fill(m_separators + n, std::end(m_separators), u'\0');
}

int CParseIt::Parse(QStringView text, QStringView separators) {
    if (m_hasText) return 0;
    SetSeparators(separators);
    m_text = text.toString();
    m_hasText = true;
    return Split();
}

int CParseIt::Split() {
    if (!m_hasText) return 0;
    m_fields.clear();
    m_nCount = 0;
    QString current;
    // With ",", the text "a,,b" gives "a", an empty field and "b", a count of 3.
    for (const QChar c : std::as_const(m_text)) {
        if (IsSeparator(c.unicode())) {
            m_fields.emplace_back() = current;
            ++m_nCount;
            current.clear();
        } else {
            current.append(c);
        }
    }
    // No separator follows the last field, so it is added here; an empty text therefore gives one
    // empty field and a count of 1.
    m_fields.emplace_back() = current;
    ++m_nCount;
    return 1;
}

const CParseField* CParseIt::FieldAt(int index) const {
    // The test for index below 1 must come first, since a negative index would turn into a huge
    // value in the cast.
    if (index < 1 || index > m_nCount || std::size_t(index) > m_fields.size()) return nullptr;
    return &m_fields[std::size_t(index) - 1];
}

// The copy stays valid after a later Split or Clear, which destroys the stored fields.
CParseField CParseIt::GetField(int index) const {
    const CParseField* f = FieldAt(index);
    return f != nullptr ? *f : CParseField();
}

int CParseIt::GetLong(int index, std::int32_t& out) const {
    const CParseField* f = FieldAt(index);
    if (f == nullptr) return 0;
    out = f->AsLong();
    return 1;
}

int CParseIt::GetInt(int index, int& out) const {
    const CParseField* f = FieldAt(index);
    if (f == nullptr) return 0;
    out = f->AsInt();
    return 1;
}

int CParseIt::GetDouble(int index, double& out) const {
    const CParseField* f = FieldAt(index);
    if (f == nullptr) return 0;
    out = f->AsDouble();
    return 1;
}

int CParseIt::GetString(int index, char16_t* buffer, qsizetype capacity) const {
    const CParseField* f = FieldAt(index);
    if (f == nullptr || buffer == nullptr || capacity < 1) return 0;
    const QString& text = f->m_text;
    qsizetype n = std::min(text.size(), capacity - 1);
    // For "a" followed by a surrogate pair and a capacity of 3, n starts at 2, the unit before the
    // cut is a high surrogate, and only "a" is copied.
    if (n < text.size() && n > 0 && text[n - 1].isHighSurrogate()) --n;
    std::copy_n(reinterpret_cast<const char16_t*>(text.constData()), n, buffer);
    buffer[n] = u'\0';
    return 1;
}

int CParseIt::GetCString(int index, QString& out) const {
    const CParseField* f = FieldAt(index);
    if (f == nullptr) {
        out.clear();
        return 0;
    }
    out = f->m_text;
    return 1;
}
