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

QByteArray Utf16LeWithBom(const QString& text) {
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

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
    EXPECT_EQ(ini::ReadString(file, "S", "text", "", 4), "abc");
    EXPECT_EQ(ini::ReadString(file, "S", "text", "", 0), "abcdef");
    EXPECT_EQ(ini::ReadString(file, "S", "missing", "longdefault", 5), "long");
    // 'a' and half a surrogate pair fit in 2 units: the half is dropped.
    EXPECT_EQ(ini::ReadString(file, "S", "emoji", "", 3), "a");
    EXPECT_EQ(ini::ReadString(file, "S", "emoji", "", 4), QString::fromUtf8("a\xF0\x9F\x98\x80"));

    EXPECT_EQ(ini::ReadInt(file, "S", "num", 7), -42);
    EXPECT_EQ(ini::ReadInt(file, "S", "word", 7), 0);
    EXPECT_EQ(ini::ReadInt(file, "S", "empty", 7), 7);
    EXPECT_EQ(ini::ReadInt(file, "S", "missing", 7), 7);
    EXPECT_EQ(ini::ReadInt(file, "S", "huge", 7), INT_MAX);
}

TEST(IniProfile, ReadString8CutsOnCharacterBoundaryWithinCapacity) {
    TempFolder dir;
    const QString file = dir.Write("a.ini", "[S]\nko=\xEA\xB0\x80\xEB\x82\x98\n");  // two 3-byte
    struct Case {
        std::size_t capacity;
        const char* expected;
    } cases[] = {{1, ""},
                 {3, ""},
                 {4, "\xEA\xB0\x80"},
                 {6, "\xEA\xB0\x80"},
                 {7, "\xEA\xB0\x80\xEB\x82\x98"}};
    for (const Case& c : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        const std::size_t n = ini::ReadString8(file, "s", "KO", "", buf, c.capacity);
        EXPECT_STREQ(buf, c.expected) << c.capacity;
        EXPECT_EQ(n, std::strlen(c.expected)) << c.capacity;
        EXPECT_EQ(buf[c.capacity], '#') << "wrote past capacity " << c.capacity;
    }
    char buf[8];
    EXPECT_EQ(ini::ReadString8(file, "S", "missing", "dflt", buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "dflt");
}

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

struct WriteCase {
    const char* name;
    QByteArray before;
    std::function<bool(const QString&)> op;
    QByteArray after;
};

TEST(IniProfile, WritesChangeOnlyWhatTheyMean) {
    const QByteArray crlf = "; head\r\n[A]\r\nx = 1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n";
    auto set = [](const char* s, const char* k, std::optional<QString> v) {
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
        EXPECT_TRUE(c.op(file)) << c.name;
        EXPECT_EQ(dir.Read("a.ini"), c.after) << c.name;
    }
}

TEST(IniProfile, WriteCreatesMissingFileButNotItsFolder) {
    TempFolder dir;
    EXPECT_TRUE(ini::WriteString(dir.Path() + "new.ini", "S", "k", QString("v")));
    EXPECT_EQ(dir.Read("new.ini"), "[S]\nk=v\n");
    EXPECT_FALSE(ini::WriteString(dir.Path() + "no/such/new.ini", "S", "k", QString("v")));
    EXPECT_FALSE(ini::WriteString(dir.Path() + "new.ini", "S", "k", QString("two\nlines")));
    EXPECT_EQ(dir.Read("new.ini"), "[S]\nk=v\n");
}

TEST(IniProfile, WriteReplacesTheFileInsteadOfRewritingIt) {
    TempFolder dir;
    const QString file = dir.Write("a.ini", "[A]\nx=1\n");
    // A reader that opened the old file keeps seeing it whole.
    const int oldFd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_GE(oldFd, 0);
    ASSERT_TRUE(ini::WriteString(file, "A", "x", QString("2")));
    char buf[64] = {};
    const ssize_t n = ::pread(oldFd, buf, sizeof buf - 1, 0);
    ::close(oldFd);
    EXPECT_EQ(QByteArray(buf, int(n)), "[A]\nx=1\n");
    EXPECT_EQ(dir.Read("a.ini"), "[A]\nx=2\n");
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.ini"});
}

TEST(IniProfile, FailedWriteKeepsTheOldFile) {
    TempFolder dir;
    const QString file = dir.Write("a.ini", "[A]\nx=1\n");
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
    EXPECT_EQ(ini::KeyNames(file, "zeta"), (QStringList{"b", "a"}));
    EXPECT_EQ(ini::KeyNames(file, "alpha"), QStringList{});
    EXPECT_EQ(ini::KeyNames(file, "none"), QStringList{});
    EXPECT_EQ(ini::SectionNames(dir.Path() + "missing.ini"), QStringList{});
}
