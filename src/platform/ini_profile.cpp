/*
 * Reads and edits INI files along two separate paths. The reading calls each build a ParsedFile,
 * which streams the file in chunks, packs names and values into one string and finds sections
 * through a hash of their folded names. The writing calls load the whole file as a list of lines,
 * change only the lines concerned, and save when something changed. Both paths classify lines with
 * Classify and compare names with SameName, so a line has the same meaning to a reader and to a
 * writer. Line positions found in a loaded document hold only until a line is inserted or erased,
 * after which they must be looked up again.
 */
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

// Settled by the first bytes of the file and used again by Serialize; without a mark the bytes are
// taken as UTF-8.
enum class Encoding { Utf8, Utf8Bom, Utf16Le };

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
const QByteArray kUtf16LeBom("\xFF\xFE", 2);

struct Line {
    QString text;  // without its line end
    // The bytes as read from a UTF-8 file, written back unchanged so that a write touches
    // nothing but the lines it means to change (even bytes that are not valid UTF-8).
    QByteArray raw;
    // While this is set, Serialize writes raw and ignores text, so an edit of text must clear it
    // or the old bytes go back to the file.
    bool hasRaw = false;
    QString eol;  // "\r\n", "\n", or empty for a last line without one
};

struct Document {
    Encoding encoding = Encoding::Utf8;
    QString eol = QStringLiteral("\n");  // for lines we add: the first line end of the file
    // A line end at the very end of the file does not start another line: "a\nb\n" is two lines,
    // not three.
    std::vector<Line> lines;
};

enum class Kind { Other, Section, Key };

// Both views borrow from the text given to Classify and must not be used after that text is
// changed or destroyed. The value is filled in for keys only.
struct Entry {
    Kind kind = Kind::Other;
    QStringView name;
    QStringView value;
};

// Only these six characters count, so a no-break space stays part of a name or value.
bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

QStringView Trimmed(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QStringView Unquoted(QStringView v) {
    // The size test keeps a lone quote from being taken as both ends of a pair. Blanks inside the
    // quotes survive, since trimming happens before this call and not after it.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
        return v.mid(1, v.size() - 2);
    }
    return v;
}

// What one line is; the names and value point into `text`.
Entry Classify(QStringView text) {
    Entry e;
    const QStringView t = Trimmed(text);
    // A semicolon starts a comment only as the first non-blank character; in "a=1 ;x" the value is
    // "1 ;x".
    if (t.isEmpty() || t.front() == u';') return e;
    if (t.front() == u'[') {
        // The last bracket closes the name, so "[a]b]" names "a]b", and text after it is ignored.
        // With no closing bracket the rest of the line is the name: for "[abc" close becomes 4 and
        // mid(1, 3) gives "abc".
        qsizetype close = t.lastIndexOf(u']');
        if (close < 0) close = t.size();
        e.kind = Kind::Section;
        e.name = Trimmed(t.mid(1, close - 1));
        return e;
    }
    // The first equals sign divides the line, so "a=b=c" is key "a" with value "b=c". A line
    // without one, or starting with one, is neither key nor section.
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0) return e;
    e.name = Trimmed(t.left(eq));
    if (e.name.isEmpty()) return e;
    e.kind = Kind::Key;
    e.value = Unquoted(Trimmed(t.mid(eq + 1)));
    return e;
}

// FoldedHash has to agree with this comparison: names equal here must hash alike, or the hashed
// look-ups would miss them.
bool SameName(QStringView a, QStringView b) {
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
        // A carriage return belongs to the line end only directly before '\n'; anywhere else it
        // stays in the text. In "a\r\nb" the first line has nl 2 and end 1, and "b" is reported
        // with an empty end.
        const bool crlf = ended && end > pos && all[end - 1] == '\r';
        if (crlf) --end;
        onLine(all.mid(pos, end - pos),
               ended ? (crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")) : QString());
        // For an unended last line nl is the size of the text, so this steps past it and ends the
        // loop.
        pos = nl + 1;
    }
}

Document Parse(const QByteArray& bytes) {
    Document doc;
    // The first real line end decides the style of added lines, even in a file that mixes both; a
    // file with none keeps the default.
    bool eolSeen = false;
    auto noteEol = [&](const QString& eol) {
        if (!eolSeen && !eol.isEmpty()) {
            doc.eol = eol;
            eolSeen = true;
        }
    };
    if (bytes.startsWith(kUtf16LeBom)) {
        doc.encoding = Encoding::Utf16Le;
        // Whole units only: 7 bytes give (7 - 2) / 2 = 2 units, and the odd last byte is not
        // taken.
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
            // Bytes that are not valid UTF-8 turn into replacement characters in text, which is
            // used for matching; raw keeps them as they were.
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
        // Room for the mark and two bytes per unit, so 3 units need 8 bytes; the loop below then
        // fills everything after the mark.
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
    // nullopt stands for a file that could not be opened, which is different from an empty
    // document, so a writer can stop instead of replacing the file.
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
    // A short write is cancelled before the commit, so the existing file keeps its content.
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

// The search starts at line `from`, which lets DeleteSection go on from where it erased instead of
// starting over.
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
    // A last line without a line end gets one first; otherwise the new line would be joined to it.
    // Inserting shifts every later line, so a SectionRange or HeaderIndex made before this call no
    // longer fits.
    if (at > 0 && doc.lines[at - 1].eol.isEmpty()) doc.lines[at - 1].eol = doc.eol;
    doc.lines.insert(doc.lines.begin() + std::ptrdiff_t(at), Line{text, {}, false, doc.eol});
}

bool HasLineBreak(const QString& s) {
    return s.contains(u'\n') || s.contains(u'\r');
}

QString CutUnits(QString s, int capacity) {
    // The capacity counts a terminator, so 4 allows 3 units; zero or less means no limit.
    if (capacity <= 0 || s.size() <= capacity - 1) return s;
    qsizetype n = capacity - 1;
    // If the last unit kept is the first half of a surrogate pair, it goes too: with capacity 4
    // and a pair at units 2 and 3, n drops from 3 to 2.
    if (n > 0 && s[n - 1].isHighSurrogate()) --n;
    s.truncate(n);
    return s;
}

// The two flags differ for a value replaced in place: the file must be saved, but line positions
// found earlier are still right.
struct Applied {
    bool changed = false;  // the document differs
    bool moved = false;    // lines were added or removed
};

// WriteString on a loaded document, given where the section stands.
Applied ApplyWrite(Document& doc, const std::optional<SectionRange>& sec, const QString& section,
                   const QString& key, const std::optional<QString>& value) {
    if (!sec) {
        // Deleting from a section that does not exist changes nothing, so no header is created for
        // it.
        if (!value) return {};
        InsertLine(doc, doc.lines.size(), u'[' + section + u']');
        InsertLine(doc, doc.lines.size(), key + u'=' + *value);
        return {true, true};
    }
    // Starts at the header, so that a section with no content gets its first key directly below
    // it.
    std::size_t lastContent = sec->header;
    for (std::size_t i = sec->header + 1; i < sec->end; ++i) {
        Line& line = doc.lines[i];
        const Entry e = Classify(line.text);
        if (e.kind == Kind::Key && SameName(e.name, key)) {
            if (value) {
                // The name is a view into the text being replaced, so it is copied into the new
                // string before the assignment. The line is rebuilt from name and value alone,
                // which drops its old indentation and any blanks around the equals sign.
                line.text = e.name.toString() + u'=' + *value;  // keeps the key as spelt
                line.hasRaw = false;
                // The search stops at the first match, which is the one a look-up reads; later
                // lines with the same key stay as they are.
                return {true, false};
            }
            doc.lines.erase(doc.lines.begin() + std::ptrdiff_t(i));
            return {true, true};
        }
        if (!Trimmed(line.text).isEmpty()) lastContent = i;
    }
    if (!value) return {};
    // After the section's last non-blank line, so that a blank separator line stays in front
    // of the next section.
    InsertLine(doc, lastContent + 1, key + u'=' + *value);
    return {true, true};
}

// The header lines of a document, found by name without a pass over the lines.
class HeaderIndex {
public:
    // The index stores line positions, not text, so it must be rebuilt once lines are added or
    // removed. Rewriting a key line in place leaves it valid.
    explicit HeaderIndex(const Document& doc) {
        for (std::size_t i = 0; i < doc.lines.size(); ++i) {
            const Entry e = Classify(doc.lines[i].text);
            if (e.kind != Kind::Section) continue;
            m_headers.push_back(i);
            m_byHash.insert(FoldedHash(e.name), i);
        }
    }

    // As FindSection(doc, section).
    std::optional<SectionRange> Find(const Document& doc, const QString& section) const {
        std::optional<std::size_t> first;
        const quint64 hash = FoldedHash(section);
        for (auto it = m_byHash.constFind(hash); it != m_byHash.cend() && it.key() == hash; ++it) {
            // Entries with the same hash come in no useful order, so the whole run is walked and
            // the smallest matching position kept. This makes the first copy of a repeated section
            // win.
            if (first && *first < it.value()) continue;
            if (SameName(Classify(doc.lines[it.value()].text).name, section)) first = it.value();
        }
        if (!first) return std::nullopt;
        // The headers were collected in ascending order, as the binary search needs. With headers
        // at 0, 5 and 9, a section at 5 ends at 9; the last section ends with the document.
        const auto next = std::upper_bound(m_headers.begin(), m_headers.end(), *first);
        return SectionRange{*first, next == m_headers.end() ? doc.lines.size() : *next};
    }

private:
    std::vector<std::size_t> m_headers;
    QMultiHash<quint64, std::size_t> m_byHash;
};

}  // namespace

std::optional<QString> Lookup(const QString& file, const QString& section, const QString& key) {
    // Each call reads and parses the file again, so a caller with several questions does better to
    // keep one ParsedFile, which also answers them all from the same content.
    return ParsedFile(file).Lookup(section, key);
}

QString ReadString(const QString& file, const QString& section, const QString& key,
                   const QString& def, int capacity) {
    return ParsedFile(file).ReadString(section, key, def, capacity);
}

std::size_t ReadString8(const QString& file, const char* section, const char* key, const char* def,
                        char* buf, std::size_t capacity) {
    // Must come first: with a capacity of 0, capacity - 1 below would wrap to a huge number, and
    // there is no room even for the terminator.
    if (capacity == 0) return 0;
    // Null pointers are read as empty strings. No capacity is passed on, because the limit here
    // counts UTF-8 bytes and not UTF-16 units.
    const QString value =
        ReadString(file, QString::fromUtf8(section ? section : ""),
                   QString::fromUtf8(key ? key : ""), QString::fromUtf8(def ? def : ""));
    const QByteArray bytes = value.toUtf8();
    // One byte is held back for the terminator. "aé" is the bytes 61 C3 A9; with capacity 3, n
    // starts at 2, byte 2 is a continuation byte, so n falls to 1 and only "a" is written.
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
    return ParsedFile(file).ReadInt(section, key, def);
}

bool WriteString(const QString& file, const QString& section, const QString& key,
                 const std::optional<QString>& value) {
    // A line break would turn the rest of the value into lines of their own.
    if (HasLineBreak(section) || HasLineBreak(key) || (value && HasLineBreak(*value))) {
        return false;
    }
    std::optional<Document> doc = LoadForWrite(file);
    if (!doc) return false;
    const Applied applied = ApplyWrite(*doc, FindSection(*doc, section), section, key, value);
    // Deleting something that is not there counts as success without a save, so it does not create
    // a missing file.
    return !applied.changed || Save(file, *doc);
}

bool WriteStrings(const QString& file, const std::vector<KeyWrite>& writes) {
    // All entries are checked before the file is loaded, so one bad entry stops the whole batch.
    for (const KeyWrite& w : writes) {
        if (HasLineBreak(w.section) || HasLineBreak(w.key) || HasLineBreak(w.value)) return false;
    }
    if (writes.empty()) return true;
    std::optional<Document> doc = LoadForWrite(file);
    if (!doc) return false;
    // One index of the headers serves every write until a write adds or removes lines.
    std::optional<HeaderIndex> index;
    bool changed = false;
    for (const KeyWrite& w : writes) {
        // Built on first use and again after a write that moved lines. A batch that only replaces
        // existing values therefore scans for headers once.
        if (!index) index.emplace(*doc);
        // The value is a plain string, so this path never deletes a key; an empty one writes
        // "key=".
        const Applied applied = ApplyWrite(*doc, index->Find(*doc, w.section), w.section, w.key,
                                           w.value);
        changed = changed || applied.changed;
        if (applied.moved) index.reset();
    }
    return !changed || Save(file, *doc);
}

bool DeleteSection(const QString& file, const QString& section) {
    std::optional<Document> doc = LoadForWrite(file);
    if (!doc) return false;
    bool removed = false;
    // Every copy goes, so that a later one cannot take the place of the deleted section.
    for (std::optional<SectionRange> sec = FindSection(*doc, section); sec;
         sec = FindSection(*doc, section, sec->header)) {
        // After the erase, sec->header is the position of the line that followed the section, so
        // the next search starts there. Nothing before it can match, since the search that found
        // this copy had already passed those lines.
        doc->lines.erase(doc->lines.begin() + std::ptrdiff_t(sec->header),
                         doc->lines.begin() + std::ptrdiff_t(sec->end));
        removed = true;
    }
    return !removed || Save(file, *doc);
}

QStringList SectionNames(const QString& file) {
    return ParsedFile(file).SectionNames();
}

QStringList KeyNames(const QString& file, const QString& section) {
    return ParsedFile(file).KeyNames(section);
}

// Equal hashes only suggest equal names; the users of this hash confirm each candidate with
// SameName.
quint64 FoldedHash(QStringView name) {
    // Folded as the case-blind comparison folds; a surrogate adds only its place, so that a pair
    // that folds to another pair hashes alike (the comparison settles such names).
    quint64 h = 14695981039346656037ull ^ quint64(name.size());
    for (const QChar c : name) {
        const char32_t u = c.isSurrogate() ? 0 : QChar::toCaseFolded(char32_t(c.unicode()));
        h = (h ^ u) * 1099511628211ull;
    }
    return h;
}

ParsedFile::ParsedFile(const QString& file, qint64 maxBytes) {
    QFile f(file);
    // When the file cannot be opened the object stays empty, and look-ups find nothing and fall
    // back to their defaults.
    if (!f.open(QIODevice::ReadOnly)) return;
    m_exists = true;

    enum class Form { Unknown, Utf8, Utf16Le };
    Form form = Form::Unknown;
    QByteArray pending;      // bytes of lines not yet ended
    // Saves scanning the start of a long line again with each chunk that extends it.
    qsizetype searched = 0;  // pending up to here holds no line end
    qint64 total = 0;
    bool over = false;

    // Hands every ended line in `pending` to AddLine and keeps the rest.
    auto takeLines = [&] {
        qsizetype pos = 0;
        if (form == Form::Utf16Le) {
            qsizetype i = searched;
            // Steps over whole units so that bytes of two neighbours are not taken for a line end:
            // 0x0A41 then 0x4200 is stored as 41 0A 00 42, with 0A 00 in the middle. A lone last
            // byte waits for the next chunk.
            for (; i + 1 < pending.size(); i += 2) {
                if (pending[i] != '\n' || pending[i + 1] != '\0') continue;
                AddUtf16Line(QByteArrayView(pending).sliced(pos, i - pos));
                pos = i + 2;
            }
            // Made relative to the bytes that remain after the removal below, and still even. With
            // 7 bytes and a line end at 2 and 3, i stops at 6 and pos is 4, so searched is 2 of
            // the 3 bytes left.
            searched = i - pos;
        } else {
            for (qsizetype nl; (nl = pending.indexOf('\n', std::max(pos, searched))) >= 0;
                 pos = nl + 1) {
                qsizetype end = nl;
                if (end > pos && pending[end - 1] == '\r') --end;
                // Only whole lines are decoded, so a multi-byte character split between two chunks
                // is complete by the time it gets here.
                AddLine(QString::fromUtf8(pending.constData() + pos, end - pos));
            }
            searched = pending.size() - pos;
        }
        pending.remove(0, pos);
    };
    // Has to run before the first takeLines, which depends on the form and expects the mark to be
    // gone.
    auto settleForm = [&] {
        if (pending.startsWith(kUtf16LeBom)) {
            form = Form::Utf16Le;
            pending.remove(0, kUtf16LeBom.size());
        } else {
            form = Form::Utf8;
            if (pending.startsWith(kUtf8Bom)) pending.remove(0, kUtf8Bom.size());
        }
    };

    constexpr qint64 kChunk = 1 << 16;
    for (;;) {
        // One byte past the bound tells a longer file.
        const qint64 want = maxBytes > 0 ? std::min(kChunk, maxBytes + 1 - total) : kChunk;
        QByteArray chunk = f.read(want);
        if (chunk.isEmpty()) break;
        total += chunk.size();
        // With a bound of 100, a file of exactly 100 bytes never gets here, while a longer one
        // brings total to 101 and has the extra byte chopped off. The amount asked for keeps total
        // from going further than that.
        if (maxBytes > 0 && total > maxBytes) {
            chunk.chop(total - maxBytes);
            over = true;
        }
        pending += chunk;
        if (form == Form::Unknown) {
            if (pending.size() < kUtf8Bom.size() && !over) continue;  // a mark not yet whole
            settleForm();
        }
        takeLines();
        if (over) break;
    }
    // Reached by files shorter than three bytes, which end before the loop can settle the form.
    if (form == Form::Unknown) settleForm();
    // The unended rest is dropped, because a value cut short, such as 12 out of 123, would look
    // like a complete one.
    if (over) {
        m_cut = true;  // the unended line was cut by the bound
        return;
    }
    if (form == Form::Utf16Le) {
        // Clears the lowest bit of the size, so 5 leftover bytes become 4 and only whole units are
        // decoded.
        pending.truncate(pending.size() & ~qsizetype(1));
        if (!pending.isEmpty()) AddUtf16Line(QByteArrayView(pending));
    } else if (!pending.isEmpty()) {
        AddLine(QString::fromUtf8(pending));
    }
}

void ParsedFile::AddUtf16Line(QByteArrayView bytes) {
    QString line(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < line.size(); ++i) {
        line[i] = QChar(qFromLittleEndian<quint16>(bytes.data() + 2 * i));
    }
    if (line.endsWith(u'\r')) line.chop(1);
    AddLine(line);
}

void ParsedFile::AddLine(QStringView line) {
    const Entry e = Classify(line);
    if (e.kind == Kind::Key) {
        // Keys before any section, and those of a repeated section, are never looked up.
        if (m_current < 0) return;
        const Span name = Keep(e.name);
        // A section's keys lie side by side in m_keys, since keys are added only for the newest
        // section; a first and an end position are enough to describe them.
        m_keys.push_back(Key{name, Keep(e.value)});
        m_sections[std::size_t(m_current)].keyEnd = m_keys.size();
        return;
    }
    if (e.kind != Kind::Section) return;
    // Cleared before the check for a repeat, so that the keys under a repeated header belong to no
    // section and are skipped.
    m_current = -1;
    if (FindSection(e.name) >= 0) return;
    Section section;
    section.name = Keep(e.name);
    section.firstKey = section.keyEnd = m_keys.size();
    const int index = int(m_sections.size());
    const quint64 hash = FoldedHash(e.name);
    const auto it = m_firstWithHash.find(hash);
    if (it == m_firstWithHash.end()) {
        m_firstWithHash.insert(hash, index);
    } else {
        // The new section goes to the front of the chain for its hash and points to the former
        // front. Names within a chain all differ, as repeats have already returned, so the order
        // does not affect a look-up.
        section.nextSameHash = it.value();
        it.value() = index;
    }
    m_sections.push_back(section);
    m_current = index;
}

// Gives back an offset and a size instead of a view, because a later append may move the buffer of
// m_text.
ParsedFile::Span ParsedFile::Keep(QStringView text) {
    const Span span{m_text.size(), text.size()};
    m_text.append(text);
    return span;
}

int ParsedFile::FindSection(QStringView name) const {
    const auto it = m_firstWithHash.constFind(FoldedHash(name));
    for (int i = it == m_firstWithHash.cend() ? -1 : it.value(); i >= 0;
         i = m_sections[std::size_t(i)].nextSameHash) {
        if (SameName(View(m_sections[std::size_t(i)].name), name)) return i;
    }
    return -1;
}

std::optional<QString> ParsedFile::Lookup(QStringView section, QStringView key) const {
    const int index = FindSection(section);
    if (index < 0) return std::nullopt;
    const Section& s = m_sections[std::size_t(index)];
    // Keys are compared in file order, so the first of several equal names wins. The result is a
    // copy that may outlive this object.
    for (std::size_t k = s.firstKey; k < s.keyEnd; ++k) {
        if (SameName(View(m_keys[k].name), key)) return View(m_keys[k].value).toString();
    }
    return std::nullopt;
}

QString ParsedFile::ReadString(QStringView section, QStringView key, const QString& def,
                               int capacity) const {
    // The cut applies to the default as well as to a value that was found.
    return CutUnits(Lookup(section, key).value_or(def), capacity);
}

int ParsedFile::ReadInt(QStringView section, QStringView key, int def) const {
    const std::optional<QString> v = Lookup(section, key);
    // An empty value counts as missing here: "key=" gives def, while "key=abc" gives 0.
    if (!v || v->isEmpty()) return def;
    return LeadingInt(*v);
}

QStringList ParsedFile::SectionNames() const {
    QStringList names;
    names.reserve(qsizetype(m_sections.size()));
    // No check for duplicates is needed, as AddLine stores only the first copy of a section.
    for (const Section& s : m_sections) names.append(View(s.name).toString());
    return names;
}

QStringList ParsedFile::KeyNames(QStringView section) const {
    QStringList names;
    const int index = FindSection(section);
    if (index < 0) return names;
    const Section& s = m_sections[std::size_t(index)];
    // Finds repeated keys without comparing each name with all earlier ones. The first spelling is
    // kept, matching the key that Lookup would answer with.
    QMultiHash<quint64, qsizetype> seen;  // hash -> place in names
    for (std::size_t k = s.firstKey; k < s.keyEnd; ++k) {
        const QStringView name = View(m_keys[k].name);
        const quint64 h = FoldedHash(name);
        bool repeated = false;
        for (auto it = seen.constFind(h); it != seen.cend() && it.key() == h && !repeated; ++it) {
            repeated = SameName(names[it.value()], name);
        }
        if (repeated) continue;
        seen.insert(h, names.size());
        names.append(name.toString());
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
    // Wider than int so that one more digit cannot overflow: n is at most 2147483648 before it is
    // multiplied by 10.
    long long n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        n = n * 10 + (text[i].unicode() - u'0');
        if (n > 1LL + INT_MAX) n = 1LL + INT_MAX;  // enough to saturate either way
    }
    // The negative range reaches one further than the positive, which is why n may stop at INT_MAX
    // + 1. "-2147483649" is held at 2147483648 and gives INT_MIN; the same digits without the sign
    // give INT_MAX.
    if (negative) return n >= 1LL + INT_MAX ? INT_MIN : int(-n);
    return n > INT_MAX ? INT_MAX : int(n);
}

}  // namespace platform::ini
