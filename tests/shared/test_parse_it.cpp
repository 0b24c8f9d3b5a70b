/*
 * Checks a tokenizer that holds one text, cuts it at the characters of a separator set, and hands
 * out the pieces by index, counted from 1, as text or numbers. Parse, ParseFile and the
 * constructor take a text and split it in one step, while LoadFile only holds the text until Split
 * is called. Once a text is held, Parse and LoadFile refuse another; Clear makes room again. The
 * helper Fields reads the pieces back into a list for comparison, and the file tests write their
 * input into a temporary folder made for each test.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QFile>
#include <QStringList>
#include <climits>

#include "parse_it.h"
#include "temp_folder.h"

namespace {

QStringList Fields(const CParseIt& p) {
    QStringList out;
    for (int i = 1; i <= p.GetCount(); ++i) {
        QString f;
        EXPECT_EQ(p.GetCString(i, f), 1) << i;
        // The by-value copy must carry the same text.
        EXPECT_EQ(QString::fromUtf16(p.GetField(i).AsString()), f) << i;
        out << f;
    }
    return out;
}

QString Text(const char16_t* s) {
    return QString::fromUtf16(s);
}

// Writes the mark FF FE and then each UTF-16 unit low byte first: 한, U+D55C, becomes 5C D5.
QByteArray Utf16LeWithBom(const QString& s) {
    QByteArray b("\xFF\xFE");
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// One character but two UTF-16 units, so its size() is 2; the capacity and read limit tests rely
// on that.
const QString kClef = QString::fromUtf16(u"\U0001D11E");  // a surrogate pair

}  // namespace

// A text with n separators gives n + 1 fields, so "," gives two empty ones and an empty text gives
// one. With no separators in the set, the whole text is one field.
TEST(ParseIt, SplitsAtEverySeparatorKeepingEmptyFields) {
    const struct {
        QString text;
        QString separators;
        QStringList fields;
    } cases[] = {
        {"", ",", {""}},
        {",", ",", {"", ""}},
        {",a", ",", {"", "a"}},
        {"a,", ",", {"a", ""}},
        {"a,,b", ",", {"a", "", "b"}},
        {"VXS01,vmqsvr,PC7,XVUI", ",", {"VXS01", "vmqsvr", "PC7", "XVUI"}},
        {"a;b,c", ";,", {"a", "b", "c"}},
        {"a,b;c", ";", {"a,b", "c"}},
        {"a,b;c", "", {"a,b;c"}},
        // Only the first 9 of a 12-character set separate.
        {"1a2i3j4l5", "abcdefghijkl", {"1", "2", "3j4l5"}},
        {QString("한:") + kClef + ":x", ":", {"한", kClef, "x"}},
    };
    for (const auto& c : cases) {
        CParseIt p;
        ASSERT_EQ(p.Parse(c.text, c.separators), 1) << c.text.toStdString();
        EXPECT_EQ(p.GetCount(), c.fields.size()) << c.text.toStdString();
        EXPECT_EQ(Fields(p), c.fields) << c.text.toStdString();

        CParseIt direct(c.text, c.separators);
        EXPECT_EQ(Fields(direct), c.fields) << c.text.toStdString();
    }
}

TEST(ParseIt, SeparatorSetKeepsFirstNineAndDefaultsToComma) {
    CParseIt p;
    EXPECT_EQ(Text(p.GetSeparators()), ",");
    EXPECT_EQ(p.GetCount(), 0);

    p.SetSeparators(u"abcdefghijkl");
    EXPECT_EQ(Text(p.GetSeparators()), "abcdefghi");
    EXPECT_EQ(p.IsSeparator(u'i'), 1);
    EXPECT_EQ(p.IsSeparator(u'j'), 0);

    p.SetSeparators(u"");
    EXPECT_EQ(Text(p.GetSeparators()), "");
    EXPECT_EQ(p.IsSeparator(u','), 0);
    // The terminator that ends the set is not a member of it, although a search in the manner of
    // strchr would match it.
    EXPECT_EQ(p.IsSeparator(u'\0'), 0);

    // The constructor applies no default: an empty set stays empty.
    CParseIt whole(u"a,b", u"");
    EXPECT_EQ(Text(whole.GetSeparators()), "");
    EXPECT_EQ(whole.GetCount(), 1);
}

TEST(ParseIt, SplitRebuildsFromHeldTextOnlyWhenAsked) {
    CParseIt p;
    EXPECT_EQ(p.Split(), 0);
    EXPECT_EQ(p.GetCount(), 0);

    ASSERT_EQ(p.Parse(u"a,b;c", u","), 1);
    p.SetSeparators(u";");
    EXPECT_EQ(Fields(p), QStringList({"a", "b;c"}));  // not re-split yet
    EXPECT_EQ(p.Split(), 1);
    EXPECT_EQ(Fields(p), QStringList({"a,b", "c"}));
}

TEST(ParseIt, ParseRefusesWhileTextHeldAndClearStartsOver) {
    CParseIt p;
    ASSERT_EQ(p.Parse(u"a,b", u","), 1);
    // A refused Parse changes neither the separators nor the fields, although it was given new
    // values for both.
    EXPECT_EQ(p.Parse(u"x;y;z", u";"), 0);
    EXPECT_EQ(Text(p.GetSeparators()), ",");
    EXPECT_EQ(Fields(p), QStringList({"a", "b"}));

    p.SetSeparators(u";");
    // Clear drops the text and the fields and also puts the separator set back from ';' to the
    // comma.
    p.Clear();
    EXPECT_EQ(p.GetCount(), 0);
    EXPECT_EQ(Text(p.GetSeparators()), ",");
    QString f = "stale";
    EXPECT_EQ(p.GetCString(1, f), 0);
    EXPECT_EQ(f, "");

    EXPECT_EQ(p.Parse(u"x;y;z", u";"), 1);
    EXPECT_EQ(Fields(p), QStringList({"x", "y", "z"}));
}

TEST(ParseIt, IndexOutsideRangeLeavesOutputsAlone) {
    CParseIt empty;
    CParseIt p;
    ASSERT_EQ(p.Parse(u"7,8", u","), 1);
    for (const CParseIt* q : {&empty, &p}) {
        for (int index : {0, -1, q->GetCount() + 1, INT_MIN, INT_MAX}) {
            int i = -5;
            std::int32_t l = -5;
            double d = -5.5;
            char16_t buf[4] = {u'#', u'#', u'#', u'#'};
            QString s = "stale";
            EXPECT_EQ(q->GetInt(index, i), 0) << index;
            EXPECT_EQ(q->GetLong(index, l), 0) << index;
            EXPECT_EQ(q->GetDouble(index, d), 0) << index;
            EXPECT_EQ(q->GetString(index, buf, 4), 0) << index;
            EXPECT_EQ(q->GetCString(index, s), 0) << index;
            EXPECT_EQ(i, -5);
            EXPECT_EQ(l, -5);
            EXPECT_EQ(d, -5.5);
            EXPECT_EQ(buf[0], u'#');
            // GetCString is the exception: it empties its output on a bad index, while the other
            // getters leave theirs as they were.
            EXPECT_EQ(s, "");
            EXPECT_EQ(Text(q->GetField(index).AsString()), "");
        }
    }
}

// Leading white space and one sign are accepted, then digits up to the first other character; with
// no digits the value is 0. "- 5" gives 0 because a space follows the sign. Values out of range
// stop at the nearest int limit: 2147483648 gives 2147483647.
TEST(ParseIt, NumbersReadLikeAtoiAndSaturate) {
    const struct {
        QString text;
        int value;
    } cases[] = {
        {" 42", 42},
        {"\t\r\n 3", 3},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-7", -7},
        {"+8", 8},
        {"- 5", 0},
        {"2.5", 2},
        {"x12", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
    };
    for (const auto& c : cases) {
        CParseField f;
        f = c.text;
        EXPECT_EQ(f.AsInt(), c.value) << c.text.toStdString();
        EXPECT_EQ(f.AsLong(), c.value) << c.text.toStdString();
        // AsDouble follows the same integer rules, so "2.5" gives 2.0 and large values stop at the
        // int limits too.
        EXPECT_EQ(f.AsDouble(), double(c.value)) << c.text.toStdString();
    }

    CParseIt p;
    ASSERT_EQ(p.Parse(u"x|-2.5| 17", u"|"), 1);
    int i = 0;
    std::int32_t l = 0;
    double d = 0;
    EXPECT_EQ(p.GetInt(3, i), 1);
    EXPECT_EQ(p.GetLong(3, l), 1);
    EXPECT_EQ(p.GetDouble(2, d), 1);
    EXPECT_EQ(i, 17);
    EXPECT_EQ(l, 17);
    EXPECT_EQ(d, -2.0);
}

// The capacity counts UTF-16 units including the terminator. Field 2 is two pairs, four units:
// capacity 5 holds it all, 4 leaves room for three units and so one whole pair, and 2 leaves room
// for half a pair, which gives empty text.
TEST(ParseIt, GetStringCutsToCapacityWithoutSplittingPairs) {
    CParseIt p;
    ASSERT_EQ(p.Parse(QString("abcdef,") + kClef + kClef, u","), 1);
    const struct {
        int index;
        qsizetype capacity;
        QString expected;
    } cases[] = {
        {1, 7, "abcdef"},      {1, 4, "abc"}, {1, 1, ""},
        {2, 5, kClef + kClef}, {2, 4, kClef}, {2, 2, ""},
    };
    for (const auto& c : cases) {
        char16_t buf[12];
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(p.GetString(c.index, buf, c.capacity), 1) << c.capacity;
        EXPECT_EQ(Text(buf), c.expected) << c.capacity;
        for (qsizetype k = c.capacity; k < 12; ++k) EXPECT_EQ(buf[k], u'#') << "overran at " << k;
    }
    char16_t buf[2] = {u'#', u'#'};
    // With capacity 0 not even a terminator fits, so the call is refused and the buffer stays as
    // it was.
    EXPECT_EQ(p.GetString(1, buf, 0), 0);
    EXPECT_EQ(buf[0], u'#');
    EXPECT_EQ(p.GetString(1, nullptr, 8), 0);
}

TEST(ParseIt, FieldAssignmentCopiesText) {
    CParseField a;
    CParseField b;
    b = u"first";
    EXPECT_EQ(Text((a = b).AsString()), "first");
    b = QString("second");
    EXPECT_EQ(Text(a.AsString()), "first");
    a = static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(Text(a.AsString()), "");
}

// Split asks IsSeparator for every character, so a derived class decides alone what separates.
TEST(ParseIt, SplitUsesOverriddenIsSeparator) {
    class DigitSplitter : public CParseIt {
    public:
        int IsSeparator(char16_t c) const override { return c >= u'0' && c <= u'9'; }
    };
    DigitSplitter p;
    // The comma passed here has no effect. The text is cut at '1' and at both '2's, which leaves
    // an empty field between the last two and another at the end.
    ASSERT_EQ(p.Parse(u"a1b,c22", u","), 1);
    EXPECT_EQ(Fields(p), QStringList({"a", "b,c", "", ""}));
}

class ParseItFile : public ::testing::Test {
protected:
    TempFolder dir;
};

TEST_F(ParseItFile, ReadsUtf8AndBomUtf16FoundWithoutRegardToCase) {
    const struct {
        QByteArray bytes;
        QStringList fields;
    } cases[] = {
        {QString("a,한,b").toUtf8(), {"a", "한", "b"}},
        {"\xEF\xBB\xBFx,y", {"x", "y"}},
        {Utf16LeWithBom(QString("p,한,") + kClef), {"p", "한", kClef}},
        {Utf16LeWithBom("p,q") + 'r', {"p", "q"}},  // odd last byte dropped
    };
    for (const auto& c : cases) {
        // The name written differs in letter case from the one asked for below, which a
        // case-sensitive file system would not match by itself.
        dir.Write("Fields.TXT", c.bytes);
        CParseIt p;
        EXPECT_EQ(p.ParseFile(dir.Path() + "fields.txt", u","), 1);
        EXPECT_EQ(Fields(p), c.fields);
    }
}

TEST_F(ParseItFile, LoadFileHoldsTextWithoutSplittingAndRefusesWhileHolding) {
    const QString path = dir.Write("a.txt", "1;2");
    CParseIt p;
    ASSERT_EQ(p.LoadFile(path), 1);
    EXPECT_EQ(p.GetCount(), 0);
    EXPECT_EQ(p.Parse(u"x", u","), 0);
    EXPECT_EQ(p.LoadFile(path), 0);
    // Split uses the set in force when it runs; with the default comma, "1;2" would stay one
    // field.
    p.SetSeparators(u";");
    EXPECT_EQ(p.Split(), 1);
    EXPECT_EQ(Fields(p), QStringList({"1", "2"}));

    CParseIt parsed;
    ASSERT_EQ(parsed.Parse(u"x", u","), 1);
    EXPECT_EQ(parsed.LoadFile(path), 0);
    EXPECT_EQ(Fields(parsed), QStringList({"x"}));
}

TEST_F(ParseItFile, EmptyFileLeavesEmptyTextHeld) {
    // No bytes at all and a lone byte order mark count alike as empty. LoadFile returns 0, yet the
    // tokenizer then holds an empty text: Parse is refused and Split gives one empty field.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\xFF\xFE")}) {
        const QString path = dir.Write("empty.txt", bytes);
        CParseIt p;
        EXPECT_EQ(p.LoadFile(path), 0);
        EXPECT_EQ(p.GetCount(), 0);
        EXPECT_EQ(p.Parse(u"a,b", u","), 0);
        EXPECT_EQ(p.Split(), 1);
        EXPECT_EQ(Fields(p), QStringList({""}));
    }
}

TEST_F(ParseItFile, FileThatCannotBeOpenedLeavesTokenizerEmpty) {
    const QString readOnly = dir.Write("ro.txt", "a,b");
    // The file can still be read, so its refusal shows that loading fails without write
    // permission.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    const QString locked = dir.Write("locked.txt", "a,b");
    QFile holder(locked);
    ASSERT_TRUE(holder.open(QIODevice::ReadOnly));
    // flock ties a lock to the open file, not to the process, so this one also stands against a
    // load made in the same process.
    ASSERT_EQ(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);

    for (const QString& path : {readOnly, locked, dir.Path() + "missing.txt", dir.Path()}) {
        CParseIt p;
        EXPECT_EQ(p.ParseFile(path, u";"), 0) << path.toStdString();
        EXPECT_EQ(Text(p.GetSeparators()), ";");  // replaced before the load failed
        EXPECT_EQ(p.GetCount(), 0);
        EXPECT_EQ(p.Parse(u"x,y", u","), 1) << "still empty after " << path.toStdString();
    }

    // Once the other holder lets go the file loads, and the load leaves no lock behind.
    ASSERT_EQ(::flock(holder.handle(), LOCK_UN), 0);
    CParseIt p;
    EXPECT_EQ(p.LoadFile(locked), 1);
    // The tokenizer is still alive here, so getting the lock shows that LoadFile did not keep its
    // own.
    EXPECT_EQ(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);
}

// The limit counts UTF-16 units, not bytes: 한 takes three bytes but one unit, so max of them are
// kept. A pair takes two units, so max / 2 pairs fit. A pair that starts at the last free unit is
// dropped whole, leaving max - 1 units.
TEST_F(ParseItFile, KeepsAtMostTheReadLimitOfWholeCharacters) {
    const qsizetype max = CParseIt::kLoadFileMaxChars;
    const QString han = "한";  // three bytes in UTF-8
    const struct {
        const char* name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"ascii", QByteArray(max + 500, 'x'), QString(max, u'x')},
        {"exact", QByteArray(max, 'x'), QString(max, u'x')},
        {"three-byte", han.repeated(max + 500).toUtf8(), han.repeated(max)},
        {"pairs utf-8", kClef.repeated(max).toUtf8(), kClef.repeated(max / 2)},
        {"pair across limit", QString(QString(max - 1, u'x') + kClef).toUtf8(),
         QString(max - 1, u'x')},
        {"pair across limit utf-16", Utf16LeWithBom(QString(max - 1, u'y') + kClef),
         QString(max - 1, u'y')},
    };
    for (const auto& c : cases) {
        const QString path = dir.Write("big.txt", c.bytes);
        CParseIt p;
        EXPECT_EQ(p.ParseFile(path, u","), 1) << c.name;
        QString f;
        EXPECT_EQ(p.GetCString(1, f), 1);
        EXPECT_EQ(f.size(), c.expected.size()) << c.name;
        EXPECT_EQ(f, c.expected) << c.name;
    }
}
