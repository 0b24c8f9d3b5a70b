#include "ini_profile.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "save_file.h"

namespace platform::ini {
namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
const QByteArray kUtf16LeBom("\xFF\xFE", 2);

struct Line {
    QString text;  // without its line end
    // The bytes as read from a UTF-8 file, written back unchanged so that a write touches
    // nothing but the lines it means to change (even bytes that are not valid UTF-8).
    QByteArray raw;
    bool hasRaw = false;
    QString eol;  // "\r\n", "\n", or empty for a last line without one
};

struct Document {
    Encoding encoding = Encoding::Utf8;
    QString eol = QStringLiteral("\n");  // for lines we add: the first line end of the file
    std::vector<Line> lines;
};

enum class Kind { Other, Section, Key };

struct Entry {
    Kind kind = Kind::Other;
    QString name;
    QString value;
};

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

QString Trimmed(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.mid(b, e - b).toString();
}

QString Unquoted(const QString& v) {
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
        return v.mid(1, v.size() - 2);
    }
    return v;
}

Entry Classify(const QString& text) {
    Entry e;
    const QString t = Trimmed(text);
    if (t.isEmpty() || t.front() == u';') return e;
    if (t.front() == u'[') {
        qsizetype close = t.lastIndexOf(u']');
        if (close < 0) close = t.size();
        e.kind = Kind::Section;
        e.name = Trimmed(QStringView(t).mid(1, close - 1));
        return e;
    }
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0) return e;
    e.name = Trimmed(QStringView(t).left(eq));
    if (e.name.isEmpty()) return e;
    e.kind = Kind::Key;
    e.value = Unquoted(Trimmed(QStringView(t).mid(eq + 1)));
    return e;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Splits text (or bytes) at '\n', noting each line's own end.
template <class Text, class OnLine>
void SplitLines(const Text& all, OnLine onLine) {
    qsizetype pos = 0;
    while (pos < all.size()) {
        qsizetype nl = all.indexOf('\n', pos);
        const bool ended = nl >= 0;
        if (!ended) nl = all.size();
        qsizetype end = nl;
        const bool crlf = ended && end > pos && all[end - 1] == '\r';
        if (crlf) --end;
        onLine(all.mid(pos, end - pos),
               ended ? (crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")) : QString());
        pos = nl + 1;
    }
}

Document Parse(const QByteArray& bytes) {
    Document doc;
    bool eolSeen = false;
    auto noteEol = [&](const QString& eol) {
        if (!eolSeen && !eol.isEmpty()) {
            doc.eol = eol;
            eolSeen = true;
        }
    };
    if (bytes.startsWith(kUtf16LeBom)) {
        doc.encoding = Encoding::Utf16Le;
        const qsizetype units = (bytes.size() - 2) / 2;
        QString all(units, Qt::Uninitialized);
        for (qsizetype i = 0; i < units; ++i) {
            all[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 + 2 * i));
        }
        SplitLines(all, [&](const QString& text, const QString& eol) {
            doc.lines.push_back(Line{text, {}, false, eol});
            noteEol(eol);
        });
    } else {
        QByteArray body = bytes;
        if (body.startsWith(kUtf8Bom)) {
            doc.encoding = Encoding::Utf8Bom;
            body.remove(0, kUtf8Bom.size());
        }
        SplitLines(body, [&](const QByteArray& raw, const QString& eol) {
            doc.lines.push_back(Line{QString::fromUtf8(raw), raw, true, eol});
            noteEol(eol);
        });
    }
    return doc;
}

QByteArray Serialize(const Document& doc) {
    QByteArray out;
    if (doc.encoding == Encoding::Utf16Le) {
        QString all;
        for (const Line& l : doc.lines) all += l.text + l.eol;
        out = kUtf16LeBom;
        out.resize(2 + all.size() * 2);
        for (qsizetype i = 0; i < all.size(); ++i) {
            qToLittleEndian<quint16>(all[i].unicode(), out.data() + 2 + 2 * i);
        }
        return out;
    }
    if (doc.encoding == Encoding::Utf8Bom) out = kUtf8Bom;
    for (const Line& l : doc.lines) {
        out += l.hasRaw ? l.raw : l.text.toUtf8();
        out += l.eol.toLatin1();
    }
    return out;
}

std::optional<Document> Load(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return Parse(f.readAll());
}

// A missing file is an empty document; one that exists but cannot be read is not touched.
std::optional<Document> LoadForWrite(const QString& file) {
    if (!QFile::exists(file)) return Document{};
    return Load(file);
}

bool Save(const QString& file, const Document& doc) {
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = Serialize(doc);
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return CommitSaveFile(f);
}

// Lines (header, end) of the first section of that name; end is the next header or the end.
struct SectionRange {
    std::size_t header;
    std::size_t end;
};

std::optional<SectionRange> FindSection(const Document& doc, const QString& section,
                                        std::size_t from = 0) {
    for (std::size_t i = from; i < doc.lines.size(); ++i) {
        const Entry e = Classify(doc.lines[i].text);
        if (e.kind != Kind::Section || !SameName(e.name, section)) continue;
        std::size_t end = i + 1;
        while (end < doc.lines.size() && Classify(doc.lines[end].text).kind != Kind::Section) {
            ++end;
        }
        return SectionRange{i, end};
    }
    return std::nullopt;
}

void InsertLine(Document& doc, std::size_t at, const QString& text) {
    if (at > 0 && doc.lines[at - 1].eol.isEmpty()) doc.lines[at - 1].eol = doc.eol;
    doc.lines.insert(doc.lines.begin() + std::ptrdiff_t(at), Line{text, {}, false, doc.eol});
}

bool HasLineBreak(const QString& s) {
    return s.contains(u'\n') || s.contains(u'\r');
}

QString CutUnits(QString s, int capacity) {
    if (capacity <= 0 || s.size() <= capacity - 1) return s;
    qsizetype n = capacity - 1;
    if (n > 0 && s[n - 1].isHighSurrogate()) --n;
    s.truncate(n);
    return s;
}

}  // namespace

std::optional<QString> Lookup(const QString& file, const QString& section, const QString& key) {
    const std::optional<Document> doc = Load(file);
    if (!doc) return std::nullopt;
    const std::optional<SectionRange> sec = FindSection(*doc, section);
    if (!sec) return std::nullopt;
    for (std::size_t i = sec->header + 1; i < sec->end; ++i) {
        Entry e = Classify(doc->lines[i].text);
        if (e.kind == Kind::Key && SameName(e.name, key)) return std::move(e.value);
    }
    return std::nullopt;
}

QString ReadString(const QString& file, const QString& section, const QString& key,
                   const QString& def, int capacity) {
    return CutUnits(Lookup(file, section, key).value_or(def), capacity);
}

std::size_t ReadString8(const QString& file, const char* section, const char* key, const char* def,
                        char* buf, std::size_t capacity) {
    if (capacity == 0) return 0;
    const QString value =
        ReadString(file, QString::fromUtf8(section ? section : ""),
                   QString::fromUtf8(key ? key : ""), QString::fromUtf8(def ? def : ""));
    const QByteArray bytes = value.toUtf8();
    std::size_t n = std::min<std::size_t>(std::size_t(bytes.size()), capacity - 1);
    // Never end inside a multi-byte character.
    while (n > 0 && n < std::size_t(bytes.size()) && (uchar(bytes[qsizetype(n)]) & 0xC0) == 0x80) {
        --n;
    }
    std::memcpy(buf, bytes.constData(), n);
    buf[n] = '\0';
    return n;
}

int ReadInt(const QString& file, const QString& section, const QString& key, int def) {
    const std::optional<QString> v = Lookup(file, section, key);
    if (!v || v->isEmpty()) return def;
    return LeadingInt(*v);
}

bool WriteString(const QString& file, const QString& section, const QString& key,
                 const std::optional<QString>& value) {
    // A line break would turn the rest of the value into lines of their own.
    if (HasLineBreak(section) || HasLineBreak(key) || (value && HasLineBreak(*value))) {
        return false;
    }
    std::optional<Document> doc = LoadForWrite(file);
    if (!doc) return false;

    const std::optional<SectionRange> sec = FindSection(*doc, section);
    if (!sec) {
        if (!value) return true;
        InsertLine(*doc, doc->lines.size(), u'[' + section + u']');
        InsertLine(*doc, doc->lines.size(), key + u'=' + *value);
        return Save(file, *doc);
    }

    std::size_t lastContent = sec->header;
    for (std::size_t i = sec->header + 1; i < sec->end; ++i) {
        Line& line = doc->lines[i];
        const Entry e = Classify(line.text);
        if (e.kind == Kind::Key && SameName(e.name, key)) {
            if (value) {
                line.text = e.name + u'=' + *value;  // keeps the key as the file spells it
                line.hasRaw = false;
            } else {
                doc->lines.erase(doc->lines.begin() + std::ptrdiff_t(i));
            }
            return Save(file, *doc);
        }
        if (!Trimmed(line.text).isEmpty()) lastContent = i;
    }
    if (!value) return true;
    // After the section's last non-blank line, so that a blank separator line stays in front
    // of the next section.
    InsertLine(*doc, lastContent + 1, key + u'=' + *value);
    return Save(file, *doc);
}

bool DeleteSection(const QString& file, const QString& section) {
    std::optional<Document> doc = LoadForWrite(file);
    if (!doc) return false;
    bool removed = false;
    // Every copy goes, so that a later one cannot take the place of the deleted section.
    for (std::optional<SectionRange> sec = FindSection(*doc, section); sec;
         sec = FindSection(*doc, section, sec->header)) {
        doc->lines.erase(doc->lines.begin() + std::ptrdiff_t(sec->header),
                         doc->lines.begin() + std::ptrdiff_t(sec->end));
        removed = true;
    }
    return !removed || Save(file, *doc);
}

QStringList SectionNames(const QString& file) {
    QStringList names;
    const std::optional<Document> doc = Load(file);
    if (!doc) return names;
    for (const Line& line : doc->lines) {
        const Entry e = Classify(line.text);
        if (e.kind == Kind::Section && !names.contains(e.name, Qt::CaseInsensitive)) {
            names.append(e.name);
        }
    }
    return names;
}

QStringList KeyNames(const QString& file, const QString& section) {
    QStringList names;
    const std::optional<Document> doc = Load(file);
    if (!doc) return names;
    const std::optional<SectionRange> sec = FindSection(*doc, section);
    if (!sec) return names;
    for (std::size_t i = sec->header + 1; i < sec->end; ++i) {
        const Entry e = Classify(doc->lines[i].text);
        if (e.kind == Kind::Key && !names.contains(e.name, Qt::CaseInsensitive)) {
            names.append(e.name);
        }
    }
    return names;
}

int LeadingInt(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        n = n * 10 + (text[i].unicode() - u'0');
        if (n > 1LL + INT_MAX) n = 1LL + INT_MAX;  // enough to saturate either way
    }
    if (negative) return n >= 1LL + INT_MAX ? INT_MIN : int(-n);
    return n > INT_MAX ? INT_MAX : int(n);
}

}  // namespace platform::ini
