/*
 * Tests the settings password, the administrator's password and the dialogs that set a new one,
 * with every prompt answered from a script. Most checks go through Answered, which returns the
 * result together with the keys of the prompts asked, so a test can tell a refused password from a
 * damaged file or a cancelled prompt. Calls within one test often share a folder, so a password
 * stored by one call is what the next is checked against, and their order matters.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "XVPW.h"
#include "answers.h"
#include "caption_prompts.h"
#include "temp_folder.h"

using prompt::AnsweredPrompts;

namespace {

// Runs check with the answers given; returns its result and the keys of the prompts asked.
template <class Check>
std::pair<int, QStringList> Answered(const QStringList& answers, Check check) {
    // Declared before the scope so that it outlives it: the scope is destroyed first and never
    // refers to a dead object.
    AnsweredPrompts prompts(answers);
    prompt::ScopedPrompts scope(prompts);
    const int result = check();
    QStringList keys;
    for (const auto& asked : prompts.AskedSoFar()) keys.push_back(asked.key);
    return {result, keys};
}

}  // namespace

TEST(SettingsPassword, FirstUseChoosesOneThenOnlyItPasses) {
    TempFolder dir;
    const QString folder = dir.Path();
    const auto check = [&] { return xvpw::CheckSettingsPassword(folder); };
    const QString file = xvsn::SettingsPasswordFile(folder);

    // Cancelled, mismatched and over-long choices store nothing.
    EXPECT_EQ(Answered({"Cancel"}, check).first, 0);
    // The third key is the message about the mismatch. No answer is left for it, which does not
    // change the result of 0.
    EXPECT_EQ(Answered({"text:abc", "text:abd"}, check),
              std::make_pair(0, QStringList{"settings-password-new", "settings-password-confirm",
                                            "password-mismatch"}));
    // 21 characters is one more than the longest password taken.
    EXPECT_EQ(Answered({"text:" + QString(21, 'x')}, check).first, 0);
    EXPECT_EQ(Answered({"text:"}, check).first, 0);
    EXPECT_FALSE(QFile::exists(file));

    // The first success, and so the first call that creates the file; everything below is compared
    // with this password.
    EXPECT_EQ(Answered({"text:비밀번호1", "text:비밀번호1"}, check).first, 1);
    EXPECT_EQ(TempFolder::ModeOf(file), 0600u);
    EXPECT_EQ(xvsn::ReadSettingsPassword(folder).password, QString("비밀번호1"));

    EXPECT_EQ(Answered({"text:비밀번호1"}, check),
              std::make_pair(1, QStringList{"settings-password"}));
    EXPECT_EQ(Answered({"text:비밀번호2"}, check),
              std::make_pair(0, QStringList{"settings-password", "password-wrong"}));
    // The beginning of the right password is not enough.
    EXPECT_EQ(Answered({"text:비밀번호"}, check).first, 0);
    EXPECT_EQ(Answered({}, check).first, 0);  // cancelled
}

TEST(SettingsPassword, ADamagedFileRefusesAndNeverOffersANewOne) {
    TempFolder dir;
    // An empty file, one of 21 bytes, one with a zero byte inside and one that is not valid UTF-8.
    // The explicit length 3 keeps the zero byte from ending the text early.
    for (const QByteArray& content :
         {QByteArray(), QByteArray(21, 'x'), QByteArray("a\0b", 3), QByteArray("\xff\xfe")}) {
        dir.Write("XVSettings.pw", content);
        // Two matching answers are supplied on purpose: if a new password were offered they would
        // be accepted and the result would be 1.
        EXPECT_EQ(
            Answered({"text:x", "text:x"}, [&] { return xvpw::CheckSettingsPassword(dir.Path()); }),
            std::make_pair(0, QStringList{"password-damaged"}))
            << content.toHex().toStdString();
    }
}

// A password that cannot be stored is told with the file and the reason, on the screen and on
// stderr. The folder is below a regular file, which not even root can write into.
TEST(ChosenPassword, AFailedStoreNamesTheFileAndTheReason) {
    TempFolder dir;
    dir.Write("file", "not a folder");
    const QString folder = dir.Path() + "file/";
    struct Case {
        const char* which;
        std::function<int()> check;
        QString file;
    } cases[] = {
        {"settings", [&] { return xvpw::CheckSettingsPassword(folder); },
         xvsn::SettingsPasswordFile(folder)},
        {"admin", [&] { return xvpw::CheckAdminPassword(folder); },
         xvpw::AdminPasswordFile(folder)},
    };
    for (const Case& c : cases) {
        // Two answers choose and confirm the password, and the third closes the message about the
        // failed store.
        CaptionPrompts prompts({"text:pw", "text:pw", "OK"});
        prompt::ScopedPrompts scope(prompts);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.check(), 0) << c.which;
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
        // Must stop the test when no text was recorded, since texts[0] is read next.
        ASSERT_EQ(prompts.texts.size(), 1) << c.which;
        for (const QString& told : {prompts.texts[0], err}) {
            EXPECT_TRUE(told.contains(c.file)) << c.which << ": " << told.toStdString();
            // This is the system's own text for ENOTDIR, the error for a path that runs through a
            // regular file.
            EXPECT_TRUE(told.contains("Not a directory")) << c.which << ": " << told.toStdString();
        }
    }
}

TEST(AdminPassword, OnlyASaltedDigestIsStored) {
    TempFolder dir;
    const QString folder = dir.Path();
    const auto check = [&] { return xvpw::CheckAdminPassword(folder); };
    // With no record yet, the password is chosen and confirmed, and the later checks ask only
    // once.
    EXPECT_EQ(Answered({"text:Admin#2026", "text:Admin#2026"}, check),
              std::make_pair(1, QStringList{"admin-password-new", "admin-password-confirm"}));
    const QString file = xvpw::AdminPasswordFile(folder);
    EXPECT_EQ(TempFolder::ModeOf(file), 0600u);
    const QByteArray stored = TempFolder::ReadFile(file);
    EXPECT_FALSE(stored.contains("Admin#2026"));
    EXPECT_TRUE(stored.startsWith("pbkdf2-sha256:"));

    EXPECT_EQ(Answered({"text:Admin#2026"}, check).first, 1);
    EXPECT_EQ(Answered({"text:admin#2026"}, check),
              std::make_pair(0, QStringList{"admin-password", "password-wrong"}));
    // The same word given as a path answer is not taken as typed text, so it does not pass.
    EXPECT_EQ(Answered({"path:Admin#2026"}, check).first, 0);

    // Two digests of one password differ by their salt.
    EXPECT_NE(xvpw::MakeAdminRecord(u"same"), xvpw::MakeAdminRecord(u"same"));
}

TEST(AdminPassword, RecordsThatAreNotOursAreDamaged) {
    const QByteArray good = xvpw::MakeAdminRecord(u"pw");
    // An ASSERT because the next line dereferences the parsed record.
    ASSERT_TRUE(xvpw::ParseAdminRecord(good));
    EXPECT_TRUE(xvpw::MatchesAdminRecord(*xvpw::ParseAdminRecord(good), u"pw"));
    // 64 hex digits are the 32 bytes of a SHA-256 digest.
    const QByteArray digest = QByteArray(64, 'a');
    // A record has the form name:iterations:salt:digest. The rows cover missing fields, another
    // algorithm, an iteration count of zero or far too large, an empty salt, a salt that is not
    // hex, a digest of the wrong length and a field too many.
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("pw"), "md5:1:00:" + digest, "pbkdf2-sha256:0:00:" + digest,
          "pbkdf2-sha256:99999999:00:" + digest, "pbkdf2-sha256:1000::" + digest,
          "pbkdf2-sha256:1000:0g:" + digest, QByteArray("pbkdf2-sha256:1000:00:abcd"),
          "pbkdf2-sha256:1000:00:" + digest + ":x"}) {
        EXPECT_FALSE(xvpw::ParseAdminRecord(bad)) << bad.toStdString();
    }
    TempFolder dir;
    dir.Write("XVAdmin.pw", "garbage");
    EXPECT_EQ(Answered({"text:a", "text:a"}, [&] { return xvpw::CheckAdminPassword(dir.Path()); }),
              std::make_pair(0, QStringList{"password-damaged"}));
}

// A record takes at most 256 bytes: a file that goes on past them is not ours, even when its
// start is a valid record and the rest only blanks, and no password is asked.
TEST(AdminPassword, AFileLongerThanARecordIsDamaged) {
    const QByteArray good = xvpw::MakeAdminRecord(u"pw");
    // leftJustified only pads here, so the record must be shorter than the smallest size for the
    // file to get exactly c.size bytes.
    ASSERT_LT(good.size(), 256);
    const struct {
        qsizetype size;
        bool valid;
    } cases[] = {{256, true}, {257, false}, {65536, false}};
    // A fresh folder for each size. At 256 bytes the trailing blanks are tolerated and the
    // password passes; one byte more and the file is refused before any prompt.
    for (const auto& c : cases) {
        TempFolder dir;
        dir.Write("XVAdmin.pw", good.leftJustified(c.size, ' '));
        EXPECT_EQ(Answered({"text:pw"}, [&] { return xvpw::CheckAdminPassword(dir.Path()); }),
                  c.valid ? std::make_pair(1, QStringList{"admin-password"})
                          : std::make_pair(0, QStringList{"password-damaged"}))
            << c.size;
    }
}

TEST(SetPassword, TheCurrentOneMustBeKnownBeforeANewOne) {
    char16_t buffer[kPasswordUnits] = {};
    const auto change = [&] { return ShowSetPasswordDlgAfterConfirm(buffer, u"old-pw"); };
    // The wrong current password ends the change at once: the two answers for a new one stay
    // unused and the buffer is left untouched.
    EXPECT_EQ(Answered({"text:wrong", "text:new", "text:new"}, change),
              std::make_pair(0, QStringList{"settings-password-current", "password-wrong"}));
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(Answered({"text:old-pw", "text:new", "text:new"}, change).first, 1);
    EXPECT_EQ(QString::fromUtf16(buffer), "new");

    char16_t fresh[kPasswordUnits] = {};
    // The limit counts UTF-16 units, not bytes: 20 Hangul syllables take 60 bytes in UTF-8 but
    // fit, and must come back whole.
    EXPECT_EQ(Answered({"text:" + QString(20, u'가'), "text:" + QString(20, u'가')},
                       [&] { return ShowSetPasswordDlg(fresh); })
                  .first,
              1);
    EXPECT_EQ(QString::fromUtf16(fresh), QString(20, u'가'));
}

TEST(SetPassword, ComparisonIsExact) {
    // The last pair has 22 characters and differs only in the final one, so the comparison may not
    // stop at the 20 a password can have. A shorter text that matches the start of the longer one
    // is unequal too.
    const struct {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    } cases[] = {
        {u"abc", u"abc", true},
        {u"abc", u"abd", false},
        {u"abc", u"ab", false},
        {u"", u"", true},
        {u"", u"a", false},
        {u"ABC", u"abc", false},
        {u"12345678901234567890", u"12345678901234567890", true},
        {u"1234567890123456789012", u"1234567890123456789013", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xvpw::ConstantTimeEqual(QStringView(c.a), QStringView(c.b)), c.equal)
            << QString::fromUtf16(c.a).toStdString() << " "
            << QString::fromUtf16(c.b).toStdString();
    }
}
