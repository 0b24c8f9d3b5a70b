/*
 * Pins down how the ini functions read and write profile files. Each test that needs a file writes
 * literal bytes into its own temporary folder, calls the functions on that path and compares the
 * answers or the resulting bytes. Reads go two ways: through functions that take the path at each
 * call, and through ParsedFile, which is built once from a path and then queried. The tricky-file
 * table runs through both, so a rule changed in one reader alone fails there. Write tests compare
 * whole files, so an unintended change to line ends, encoding or other sections fails as well.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>

#include "file_size_limit.h"
#include "ini_profile.h"
#include "temp_folder.h"

namespace ini = platform::ini;

namespace {

// Writes each UTF-16 unit low byte first, so U+AC00 goes out as 00 AC and a surrogate pair as its
// two units in order. A text of n units gives 2 + 2n bytes, which the byte-bound test counts on.
QByteArray Utf16LeWithBom(const QString& text) {
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

// Line ends are mixed: LF at first, CR LF in Beta, and none after the last line. The lookups in
// Beta therefore also show that a CR stays out of the value and that an unended last line still
// counts.
const char kSample[] =
    "; comment=not a key\n"
    "orphan=before any section\n"
    "[Alpha]\n"
    "Key=first\n"
    "KEY=second\n"
    "   Spaced   =   padded value   \n"
    "Quoted=\"  kept  \"\n"
    "Single='x'\n"
    "Mixed=\"x'\n"
    "Empty=\n"
    "Blank=   \n"
    ";Commented=yes\n"
    "  ; Indented=yes\n"
    "NoEquals\n"
    "Eq=a=b\n"
    "[ alpha ]\n"
    "Late=in a second copy of the section\n"
    "[Beta]\r\n"
    "crlf=value\r\n"
    "last=no line end";

struct LookupCase {
    const char* section;
    const char* key;
    // Nullopt stands for a key that is not found, which differs from "", a key that is there with
    // an empty value.
    std::optional<QString> expected;
};

}  // namespace

TEST(IniProfile, LookupFollowsProfileRules) {
    TempFolder dir;
    const QString file = dir.Write("a.ini", kSample);
    const LookupCase cases[] = {
        {"alpha", "key", "first"},  // names without regard to case; the first key wins
        {"ALPHA", "spaced", "padded value"},
        {"Alpha", "Quoted", "  kept  "},
        {"Alpha", "Single", "x"},
        {"Alpha", "Mixed", "\"x'"},
        {"Alpha", "Empty", ""},
        {"Alpha", "Blank", ""},
        {"Alpha", "Commented", std::nullopt},
        {"Alpha", ";Commented", std::nullopt},
        {"Alpha", "Indented", std::nullopt},
        {"Alpha", "; Indented", std::nullopt},
        {"Alpha", "NoEquals", std::nullopt},
        {"Alpha", "Eq", "a=b"},
        {"Alpha", "orphan", std::nullopt},
        {"Alpha", "Late", std::nullopt},  // only the first section of a name counts
        {"Beta", "crlf", "value"},
        {"Beta", "last", "no line end"},
        {"Gamma", "key", std::nullopt},
    };
    for (const LookupCase& c : cases) {
        EXPECT_EQ(ini::Lookup(file, c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
    EXPECT_EQ(ini::Lookup(dir.Path() + "missing.ini", "Alpha", "Key"), std::nullopt);
}

TEST(IniProfile, ReadStringAndIntGiveDefaultsAndCut) {
    TempFolder dir;
    const QString file = dir.Write("a.ini",
                                   "[S]\nempty=\ntext=abcdef\nemoji=a\xF0\x9F\x98\x80z\n"
                                   "num= -42abc\nword=abc\nhuge=99999999999\n");
    EXPECT_EQ(ini::ReadString(file, "S", "missing", "def"), "def");
    EXPECT_EQ(ini::ReadString(file, "S", "empty", "def"), "");  // present but empty
    // The capacity counts UTF-16 units including a terminator, so 4 leaves room for "abc". 0 means
    // no limit, and a default is cut by the same rule: 5 turns "longdefault" into "long".
    EXPECT_EQ(ini::ReadString(file, "S", "text", "", 4), "abc");
    EXPECT_EQ(ini::ReadString(file, "S", "text", "", 0), "abcdef");
    EXPECT_EQ(ini::ReadString(file, "S", "missing", "longdefault", 5), "long");
    // 'a' and half a surrogate pair fit in 2 units: the half is dropped.
    EXPECT_EQ(ini::ReadString(file, "S", "emoji", "", 3), "a");
    // One unit more than above: 3 units now hold 'a' and both halves of the pair.
    EXPECT_EQ(ini::ReadString(file, "S", "emoji", "", 4), QString::fromUtf8("a\xF0\x9F\x98\x80"));

    EXPECT_EQ(ini::ReadInt(file, "S", "num", 7), -42);
    // A value without leading digits reads as 0, while an empty value counts like a missing key
    // and gives the default. Numbers beyond the range of int stop at its limit.
    EXPECT_EQ(ini::ReadInt(file, "S", "word", 7), 0);
    EXPECT_EQ(ini::ReadInt(file, "S", "empty", 7), 7);
    EXPECT_EQ(ini::ReadInt(file, "S", "missing", 7), 7);
    EXPECT_EQ(ini::ReadInt(file, "S", "huge", 7), INT_MAX);
}

TEST(IniProfile, ReadString8CutsOnCharacterBoundaryWithinCapacity) {
    TempFolder dir;
    const QString file = dir.Write("a.ini", "[S]\nko=\xEA\xB0\x80\xEB\x82\x98\n");  // two 3-byte
    struct Case {
        // Bytes including the closing NUL. 4 holds one 3-byte character and the NUL; 6 leaves 5
        // bytes, which would split the second character, so it is left out whole; 7 holds both.
        std::size_t capacity;
        const char* expected;
    } cases[] = {{1, ""},
                 {3, ""},
                 {4, "\xEA\xB0\x80"},
                 {6, "\xEA\xB0\x80"},
                 {7, "\xEA\xB0\x80\xEB\x82\x98"}};
    for (const Case& c : cases) {
        char buf[16];
        // The fill makes a write past the capacity visible: the byte at buf[c.capacity] must still
        // be '#'. Every capacity in the table must stay below the 16 bytes of buf for that check
        // to be in range.
        std::memset(buf, '#', sizeof buf);
        const std::size_t n = ini::ReadString8(file, "s", "KO", "", buf, c.capacity);
        EXPECT_STREQ(buf, c.expected) << c.capacity;
        // The return value is the number of bytes before the NUL, after any cut, not the length of
        // the value in the file.
        EXPECT_EQ(n, std::strlen(c.expected)) << c.capacity;
        EXPECT_EQ(buf[c.capacity], '#') << "wrote past capacity " << c.capacity;
    }
    char buf[8];
    EXPECT_EQ(ini::ReadString8(file, "S", "missing", "dflt", buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "dflt");
}

// Blanks are skipped, then one sign may stand directly before the digits, and reading stops at the
// first character that is no digit. So "1.5" gives 1, and "- 1" gives 0 because the blank parts
// the sign from its digit. Values out of range are held at INT_MAX or INT_MIN.
TEST(IniProfile, LeadingInt) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"", 0},
                 {"  +12x", 12},
                 {"-", 0},
                 {"\t-5", -5},
                 {"1.5", 1},
                 {"x1", 0},
                 {"- 1", 0},
                 {"007", 7},
                 {"2147483647", INT_MAX},
                 {"99999999999", INT_MAX},
                 {"-99999999999", INT_MIN}};
    for (const auto& c : cases) EXPECT_EQ(ini::LeadingInt(QString(c.text)), c.expected) << c.text;
}

// One change to a file: op gets the path of a file holding before, must return true, and must
// leave exactly the bytes of after.
struct WriteCase {
    const char* name;
    QByteArray before;
    std::function<bool(const QString&)> op;
    QByteArray after;
};

TEST(IniProfile, WritesChangeOnlyWhatTheyMean) {
    const QByteArray crlf = "; head\r\n[A]\r\nx = 1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n";
    auto set = [](const char* s, const char* k, std::optional<QString> v) {
        // The copies are of the pointers s and k, not of their text. That works because the
        // callers pass string literals, which outlive the returned function; a temporary string's
        // data would dangle by the time op runs.
        return [=](const QString& f) { return ini::WriteString(f, s, k, v); };
    };
    const WriteCase cases[] = {
        {"replace keeps the key's spelling", crlf, set("a", "Y", "20"),
         "; head\r\n[A]\r\nx = 1\r\ny=20\r\n\r\n[B]\r\nz=3\r\n"},
        {"new key after the section's last line", crlf, set("A", "w", "5"),
         "; head\r\n[A]\r\nx = 1\r\ny=2\r\nw=5\r\n\r\n[B]\r\nz=3\r\n"},
        {"new section at the end", crlf, set("C", "k", "v"),
         "; head\r\n[A]\r\nx = 1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n[C]\r\nk=v\r\n"},
        {"delete key", crlf, set("A", "X", std::nullopt),
         "; head\r\n[A]\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
        {"delete missing key", crlf, set("A", "nope", std::nullopt), crlf},
        {"delete section", crlf, [](const QString& f) { return ini::DeleteSection(f, "a"); },
         "; head\r\n[B]\r\nz=3\r\n"},
        {"delete every copy of a section", "[A]\nx=1\n[B]\n[a]\ny=2\n",
         [](const QString& f) { return ini::DeleteSection(f, "A"); }, "[B]\n"},
        {"LF file stays LF", "[A]\nx=1\n", set("A", "y", "2"), "[A]\nx=1\ny=2\n"},
        {"last line without line end", "[A]\nx=1", set("A", "y", "2"), "[A]\nx=1\ny=2\n"},
        {"other bytes kept as they are", "[A]\nbad=\xFF\xFE\nx=1\n", set("A", "x", "2"),
         "[A]\nbad=\xFF\xFE\nx=2\n"},
        {"UTF-8 byte-order mark kept", "\xEF\xBB\xBF[A]\nx=1\n", set("a", "x", "\xED\x95\x9C"),
         "\xEF\xBB\xBF[A]\nx=\xED\x95\x9C\n"},
    };
    for (const WriteCase& c : cases) {
        TempFolder dir;
        const QString file = dir.Write("a.ini", c.before);
        // True is expected even for deleting a key that is not there: the file already is as
        // asked, and its bytes stay the same.
        EXPECT_TRUE(c.op(file)) << c.name;
        EXPECT_EQ(dir.Read("a.ini"), c.after) << c.name;
    }
}

TEST(IniProfile, WriteCreatesMissingFileButNotItsFolder) {
    TempFolder dir;
    EXPECT_TRUE(ini::WriteString(dir.Path() + "new.ini", "S", "k", QString("v")));
    EXPECT_EQ(dir.Read("new.ini"), "[S]\nk=v\n");
    EXPECT_FALSE(ini::WriteString(dir.Path() + "no/such/new.ini", "S", "k", QString("v")));
    // A line break inside a value would start a new line, to be read back as something else, so
    // the write is refused and the file stays as it was.
    EXPECT_FALSE(ini::WriteString(dir.Path() + "new.ini", "S", "k", QString("two\nlines")));
    EXPECT_EQ(dir.Read("new.ini"), "[S]\nk=v\n");
}

TEST(IniProfile, WriteReplacesTheFileInsteadOfRewritingIt) {
    TempFolder dir;
    const QString file = dir.Write("a.ini", "[A]\nx=1\n");
    // A reader that opened the old file keeps seeing it whole.
    const int oldFd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_GE(oldFd, 0);
    // The path must come to name a new file. Rewriting the old one in place would show the new
    // bytes through oldFd, which still refers to the file opened before the write.
    ASSERT_TRUE(ini::WriteString(file, "A", "x", QString("2")));
    char buf[64] = {};
    const ssize_t n = ::pread(oldFd, buf, sizeof buf - 1, 0);
    ::close(oldFd);
    EXPECT_EQ(QByteArray(buf, int(n)), "[A]\nx=1\n");
    EXPECT_EQ(dir.Read("a.ini"), "[A]\nx=2\n");
    // Hidden entries are listed as well, so that a temporary file left over under a name with a
    // leading dot would be noticed.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.ini"});
}

TEST(IniProfile, FailedWriteKeepsTheOldFile) {
    TempFolder dir;
    const QString file = dir.Write("a.ini", "[A]\nx=1\n");
    // 2057 bytes, and still over 2000 once [C] is deleted, so that the rewrite runs into the limit
    // of 1024 below. The file has to be written before the limit is in force.
    const QByteArray longFile = "[B]\n" + QByteArray(2048, ';') + "\n[C]\n";
    const QString other = dir.Write("b.ini", longFile);
    {
        const ScopedFileSizeLimit limit(1024);  // as a disk that fills up half-way
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(ini::WriteString(file, "A", "y", QString(4096, u'v')));
        EXPECT_FALSE(ini::DeleteSection(other, "C"));
    }
    EXPECT_EQ(dir.Read("a.ini"), "[A]\nx=1\n");
    EXPECT_EQ(dir.Read("b.ini"), longFile);
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"a.ini", "b.ini"}));
}

TEST(IniProfile, Utf16LeFileIsReadAndKeepsItsForm) {
    TempFolder dir;
    const QString text = QString::fromUtf8("[설정]\r\n이름=\"홍길동\"\r\nother=1\r\n");
    const QString file = dir.Write("w.ini", Utf16LeWithBom(text));
    EXPECT_EQ(ini::Lookup(file, QString::fromUtf8("설정"), QString::fromUtf8("이름")),
              QString::fromUtf8("홍길동"));
    EXPECT_EQ(ini::ReadInt(file, QString::fromUtf8("설정"), "OTHER", 0), 1);

    // Only the value of "other" and the added section may differ afterwards. The quotes around the
    // first value, which a read takes off, must stay in the file, and the new lines take over its
    // CR LF and UTF-16 form.
    ASSERT_TRUE(ini::WriteString(file, QString::fromUtf8("설정"), "other", QString("2")));
    ASSERT_TRUE(ini::WriteString(file, "New", "k", QString::fromUtf8("값")));
    EXPECT_EQ(dir.Read("w.ini"), Utf16LeWithBom(QString::fromUtf8(
                                     "[설정]\r\n이름=\"홍길동\"\r\nother=2\r\n[New]\r\nk=값\r\n")));
}

TEST(IniProfile, ListsSectionsAndKeysInFileOrder) {
    TempFolder dir;
    const QString file =
        dir.Write("a.ini", "top=1\n[Zeta]\nb=1\n;c=2\na=3\nB=4\n[alpha]\n[ZETA]\nlate=5\n");
    EXPECT_EQ(ini::SectionNames(file), (QStringList{"Zeta", "alpha"}));
    // "B" repeats "b" in another case and is listed once, in its first spelling; "late" stands in
    // a second copy of the section and does not count.
    EXPECT_EQ(ini::KeyNames(file, "zeta"), (QStringList{"b", "a"}));
    EXPECT_EQ(ini::KeyNames(file, "alpha"), QStringList{});
    // A section without keys and a section that does not exist both give an empty list, so
    // KeyNames alone cannot tell them apart.
    EXPECT_EQ(ini::KeyNames(file, "none"), QStringList{});
    EXPECT_EQ(ini::SectionNames(dir.Path() + "missing.ini"), QStringList{});
}

namespace {

// Files that the one-parse reader and the per-call profile functions must read alike, each with
// the answers the profile rules give.
struct Query {
    QString section;
    QString key;
    // Nullopt for a key that must not be found. With a capacity set, this is the value as already
    // cut, so it is checked against ReadString only.
    std::optional<QString> value;
    int capacity = 0;  // ReadString's buffer; 0 reads the whole value
};

struct TrickyFile {
    const char* what;
    QByteArray bytes;
    std::vector<Query> queries;
    // Each name appears once, in file order and in the spelling of its first appearance.
    QStringList sections;
    QString keysOf;  // the section whose key names are listed
    QStringList keys;
};

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Some rows need a second look. A CR alone ends no line, so "[B]\rk=v" is one header line and k is
// no key of B. A header's name runs to the last bracket of its line, or to the line's end without
// one: "[ B ] ; note]" names "B ] ; note". For the emoji, capacity 4 leaves 3 units, which would
// hold "ab" and half a pair, so "ab" remains.
std::vector<TrickyFile> TrickyFiles() {
    // These two differ only in case, but each first character is a surrogate pair. Folding one
    // UTF-16 unit at a time would change neither half, and the section would not be found by its
    // other form.
    const QString deseretUpper = QString::fromUcs4(U"\U00010400x");
    const QString deseretLower = QString::fromUcs4(U"\U00010428X");
    return {
        {"duplicate sections and keys in another case: the first wins",
         "[Sec]\nA=1\nkey=first\nKEY=second\n[SEC]\nA=2\nB=3\n[sec]\nC=4\n",
         {{"sec", "a", "1"},
          {"SEC", "Key", "first"},
          {"Sec", "B", std::nullopt},
          {"sEc", "C", std::nullopt}},
         {"Sec"},
         "SEC",
         {"A", "key"}},
        {"keys before any section belong to none; an empty name is a section",
         "a=1\nb=2\n[]\na=3\n[S]\nc=4\n",
         {{"", "a", "3"}, {"S", "a", std::nullopt}, {"", "b", std::nullopt}, {"s", "C", "4"}},
         {"", "S"},
         "",
         {"a"}},
        {"UTF-16LE with a byte-order mark, CR LF, an odd last byte",
         Utf16LeWithBom(U("[설정]\r\n이름 = \"홍길동\" \r\n[설정]\r\n이름=둘\r\nk=v")) + "x",
         {{U("설정"), U("이름"), U("홍길동")}, {U("설정"), "k", std::nullopt}},
         {U("설정")},
         U("설정"),
         {U("이름")}},
        {"UTF-8 byte-order mark, bytes that are no UTF-8, a NUL, CR alone",
         "\xEF\xBB\xBF[A]\nbad=\xFF\xFEz\nnul=a" + QByteArray(1, '\0') + "b\n[B]\rk=v\nj=w\n",
         {{"A", "bad", U("\xEF\xBF\xBD\xEF\xBF\xBDz")},
          {"A", "nul", QString("a") + QChar(0) + "b"},
          {"B", "k", std::nullopt},
          {"B", "j", "w"}},
         {"A", "B"},
         "a",
         {"bad", "nul"}},
        {"values trimmed of blanks, one pair of quotes taken off",
         "[T]\n \t k \t =  \t v  v \t\v\n q = ' x ' \nqq=\"\"y\"\"\nmix=\"z'\neq = = a=b\n"
         "empty=\n; c=1\nnokey\n=novalue\n",
         {{"T", "k", "v  v"},
          {"T", "q", " x "},
          {"T", "qq", "\"y\""},
          {"T", "mix", "\"z'"},
          {"T", "eq", "= a=b"},
          {"T", "empty", ""},
          {"T", "c", std::nullopt},
          {"T", "; c", std::nullopt},
          {"T", "nokey", std::nullopt},
          {"T", "", std::nullopt}},
         {"T"},
         "t",
         {"k", "q", "qq", "mix", "eq", "empty"}},
        {"over-long values cut to the buffer, never inside a surrogate pair",
         "[L]\nlong=" + QByteArray(300, 'v') + "\nemoji=ab\xF0\x9F\x98\x80\n",
         {{"L", "long", QString(259, u'v'), 260},
          {"L", "long", QString(300, u'v'), 0},
          {"L", "emoji", "ab", 4},
          {"L", "emoji", U("ab\xF0\x9F\x98\x80"), 5},
          {"L", "none", QString(), 260}},
         {"L"},
         "L",
         {"long", "emoji"}},
        {"section headers: no closing bracket, the last bracket, blanks inside",
         "[Open\na=1\n[ B ] ; note]\nb=2\n[C]]\nc=3\n",
         {{"open", "a", "1"}, {"B ] ; note", "b", "2"}, {"c]", "c", "3"}},
         {"Open", "B ] ; note", "C]"},
         "b ] ; NOTE",
         {"b"}},
        {"case beyond ASCII: umlaut, final sigma, Kelvin sign, a pair beyond the BMP",
         QByteArray("[Ärger]\na=1\n[ΣΟΦΟΣ]\nb=2\n[Kilo]\nc=3\n[") + deseretUpper.toUtf8() +
             "]\nd=4\n",
         {{U("äRGER"), "A", "1"},
          {U("σοφος"), "b", "2"},
          {U("ΣΟΦΟς"), "b", "2"},
          {U("\u212AILO"), "c", "3"},
          {deseretLower, "d", "4"}},
         {U("Ärger"), U("ΣΟΦΟΣ"), "Kilo", deseretUpper},
         deseretLower,
         {"d"}},
    };
}

}  // namespace

TEST(IniProfile, TrickyFilesReadAlikeOnceParsedAndPerCall) {
    for (const TrickyFile& f : TrickyFiles()) {
        TempFolder dir;
        const QString file = dir.Write("t.ini", f.bytes);
        const ini::ParsedFile parsed(file);
        EXPECT_TRUE(parsed.Exists());
        for (const Query& q : f.queries) {
            const QString where = QStringLiteral("%1: [%2] %3").arg(f.what, q.section, q.key);
            if (q.capacity == 0) {
                EXPECT_EQ(ini::Lookup(file, q.section, q.key), q.value) << where.toStdString();
                EXPECT_EQ(parsed.Lookup(q.section, q.key), q.value) << where.toStdString();
            }
            // The default is a null QString, which compares equal to an empty one, so this check
            // does not tell a missing key from an empty value; the Lookup checks do.
            EXPECT_EQ(ini::ReadString(file, q.section, q.key, QString(), q.capacity),
                      q.value.value_or(QString()))
                << where.toStdString();
            EXPECT_EQ(parsed.ReadString(q.section, q.key, QString(), q.capacity),
                      q.value.value_or(QString()))
                << where.toStdString();
        }
        EXPECT_EQ(ini::SectionNames(file), f.sections) << f.what;
        EXPECT_EQ(parsed.SectionNames(), f.sections) << f.what;
        EXPECT_EQ(ini::KeyNames(file, f.keysOf), f.keys) << f.what;
        EXPECT_EQ(parsed.KeyNames(f.keysOf), f.keys) << f.what;
    }
    // A ParsedFile can be made for a path that does not exist and still be queried: it answers
    // with defaults and empty lists.
    const ini::ParsedFile missing(QStringLiteral("/nonexistent/t.ini"));
    EXPECT_FALSE(missing.Exists());
    EXPECT_EQ(missing.ReadString(u"S", u"k", "def", 260), "def");
    EXPECT_EQ(missing.SectionNames(), QStringList{});
}

TEST(IniProfile, NamesMatchAsTheCaseBlindComparisonSays) {
    // One section for every character of the basic plane that is its own folded form; each is
    // looked up by its other case forms, which must find it exactly when the comparison says
    // the names are equal.
    QString text;
    std::vector<char16_t> kept;
    for (char32_t u = 1; u < 0x10000; ++u) {
        const QChar c{char16_t(u)};
        // Left out are characters that could not stand as a name of their own here: a lone
        // surrogate has no UTF-8 form, line ends and brackets would change the header, and blanks
        // would be trimmed. Characters that fold to another one are reached through that one's
        // section.
        if (c.isSurrogate() || u == u'\n' || u == u'\r' || u == u']' || u == u'[' ||
            QChar::toCaseFolded(u) != u || c.isSpace() || u == u';') {
            continue;
        }
        kept.push_back(char16_t(u));
        // The value is the character's own number, so an answer shows which section was found: [a]
        // holds 97, and looking up "A" must give "97".
        text += u'[' + QString(c) + QStringLiteral("]\nk=") + QString::number(uint(u)) + u'\n';
    }
    TempFolder dir;
    const ini::ParsedFile parsed(dir.Write("all.ini", text.toUtf8()));
    // Two kept characters taken for the same name would share one entry and make the count fall
    // short, so this must hold before the lookups mean anything.
    ASSERT_EQ(parsed.SectionNames().size(), qsizetype(kept.size()));
    int checked = 0;
    for (const char16_t u : kept) {
        const QString name(QChar{u});
        // A case form may be longer than the name, as 'ß' becomes "SS". QString's own comparison
        // decides below whether it still matches, so the test needs no case table.
        for (const QString& other : {name.toUpper(), name.toLower(), QString(QChar(u).toTitleCase())}) {
            const std::optional<QString> found = parsed.Lookup(other, u"k");
            const bool same = name.compare(other, Qt::CaseInsensitive) == 0;
            EXPECT_EQ(found == QString::number(uint(u)), same) << std::hex << uint(u);
            ++checked;
        }
    }
    // Three forms are tried per character, so this demands at least 33334 kept ones. It keeps the
    // test from passing on a filter that drops nearly everything.
    EXPECT_GT(checked, 100000);
}

TEST(IniProfile, ParsedFileReadsLinesAcrossItsReadChunks) {
    // Lines of every length around the reader's 64 KiB chunks, with multi-byte characters and
    // CR LF pairs that the chunk edges split, in both file forms.
    QString text = QStringLiteral("; head\r\n");
    std::vector<QString> values;
    for (int i = 0; i < 120; ++i) {
        // Every seventh value gets 70000 characters more, longer than a whole 64 KiB chunk; the
        // others vary below 3000, so that chunk edges fall at different places in a line. For i =
        // 1 there are 37 characters, for i = 7 there are 70259.
        QString value = QString(i * 37 % 3000 + (i % 7 == 0 ? 70000 : 0), u'x');
        value += QString::fromUtf8("가\xF0\x9F\x98\x80") + QString::number(i);
        values.push_back(value);
        text += QStringLiteral("[S%1]\r\nk = %2\r\n").arg(i).arg(value);
    }
    for (const QByteArray& bytes : {text.toUtf8(), Utf16LeWithBom(text)}) {
        TempFolder dir;
        const ini::ParsedFile parsed(dir.Write("big.ini", bytes));
        ASSERT_EQ(parsed.SectionNames().size(), 120);
        for (int i = 0; i < 120; ++i) {
            EXPECT_EQ(parsed.Lookup(QStringLiteral("s%1").arg(i), u"K"), values[std::size_t(i)])
                << i;
        }
    }
}

TEST(IniProfile, ParsedFileStopsAtItsByteBoundOnALineEnd) {
    TempFolder dir;
    const QByteArray body = "[A]\nx=1\n[B]\ny=22\n";  // B's key line ends at byte 18
    const QString file = dir.Write("b.ini", body);
    const struct {
        // 0 sets no bound. Otherwise a line counts only if its line end lies within the bound too:
        // the first three lines take 4 bytes each, so 12 keeps "[B]" and 11 loses it.
        qint64 bound;
        // Whether Cut() must report that part of the file was left out; a bound equal to the
        // file's size leaves out nothing.
        bool cut;
        QStringList sections;
        std::optional<QString> y;
    } cases[] = {
        {0, false, {"A", "B"}, "22"},
        {qint64(body.size()), false, {"A", "B"}, "22"},
        {qint64(body.size()) - 1, true, {"A", "B"}, std::nullopt},  // "y=22" is not ended
        {12, true, {"A", "B"}, std::nullopt},
        {11, true, {"A"}, std::nullopt},  // "[B]" is not ended
        {1, true, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const ini::ParsedFile parsed(file, c.bound);
        EXPECT_EQ(parsed.Cut(), c.cut) << c.bound;
        EXPECT_EQ(parsed.SectionNames(), c.sections) << c.bound;
        EXPECT_EQ(parsed.Lookup(u"b", u"y"), c.y) << c.bound;
    }
    // The bound counts bytes of a UTF-16 file too, its mark included: 2 + 2 * 8 bytes end "x=1".
    const QString wide = dir.Write("w.ini", Utf16LeWithBom("[A]\nx=1\n[B]\ny=2\n"));
    EXPECT_EQ(ini::ParsedFile(wide, 18).Lookup(u"A", u"x"), "1");
    // Byte 18 is the second half of the LF after "x=1", so a bound of 17 drops that line, while
    // "[A]" is complete at byte 10.
    EXPECT_EQ(ini::ParsedFile(wide, 17).Lookup(u"A", u"x"), std::nullopt);
    EXPECT_EQ(ini::ParsedFile(wide, 17).SectionNames(), QStringList{"A"});
}

TEST(IniProfile, WriteStringsWritesAsOneWriteAfterAnother) {
    const QByteArray before = "; c\r\n[A]\r\nx=1\r\n[b]\r\ny=2\r\n\r\n[a]\r\nx=9\r\n";
    // Later writes build on earlier ones: the third adds section C, and the fifth must find it as
    // "c" and replace 5 by 7. The write to "a" changes the first [A] only, so x=9 in the later
    // copy stays.
    const std::vector<ini::KeyWrite> writes = {
        {"B", "Y", "3"}, {"a", "x", "4"}, {"C", "new", "5"}, {"b", "z", "6"}, {"c", "new", "7"}};
    TempFolder dir;
    const QString one = dir.Write("one.ini", before);
    for (const ini::KeyWrite& w : writes) ASSERT_TRUE(ini::WriteString(one, w.section, w.key, w.value));
    const QString all = dir.Write("all.ini", before);
    ASSERT_TRUE(ini::WriteStrings(all, writes));
    EXPECT_EQ(dir.Read("all.ini"), dir.Read("one.ini"));
    EXPECT_EQ(dir.Read("all.ini"),
              "; c\r\n[A]\r\nx=4\r\n[b]\r\ny=3\r\nz=6\r\n\r\n[a]\r\nx=9\r\n[C]\r\nnew=7\r\n");

    // One bad value refuses the whole batch: x keeps 4 although its own write was valid and came
    // first.
    EXPECT_FALSE(ini::WriteStrings(all, {{"A", "x", "5"}, {"A", "y", "two\nlines"}}));
    EXPECT_EQ(ini::ReadString(all, "A", "x", ""), "4");
}
