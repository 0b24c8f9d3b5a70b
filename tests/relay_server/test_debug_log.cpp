/*
 * Checks the debug log by comparing the exact bytes, modes and paths it leaves on disk. The
 * fixture writes a settings file into a temporary folder, points the drive root below that folder
 * and fixes the clock, so that each expected line is known in full. Tests with the fixture make a
 * log through MakeLog, write to it and read the file back. The later tests call Format directly,
 * without files, and the last one looks at the shared instance.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <memory>
#include <thread>

#include "debug_log.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace {

// The start time goes only into the file name, with padded digits. The stamps on the lines come
// from the clock set in MakeLog.
const QDateTime kStart(QDate(2017, 6, 23), QTime(3, 59, 8));
const char kFileName[] = "VMQCNTLOG_2017-06-23-03-59-08.log";

// A program folder with its ServerLogOption.ini, and the drive root below the same folder.
class DebugLogTest : public testing::Test {
protected:
    DebugLogTest()
        : m_root("PCVESTRA_DRIVE_ROOT", QFile::encodeName(m_dir.Path() + "drive").constData()) {}

    // Makes a log that has read its settings: USEDEBUG and DEBUGPATH as given.
    std::unique_ptr<CDebugLog> MakeLog(const QByteArray& useDebug, const QByteArray& debugPath) {
        // A later call in the same test replaces this file, so each log must read its settings
        // before the next one is made.
        m_dir.Write("ServerLogOption.ini",
                    "[SETUP]\r\nUSEDEBUG=" + useDebug + "\r\nDEBUGPATH=" + debugPath + "\r\n");
        auto log = std::make_unique<CDebugLog>(kStart);
        // Single-digit month, day, minute and second show that stamps are not padded: 14:5:9, not
        // 14:05:09.
        log->SetClockForTesting([] { return QDateTime(QDate(2017, 7, 1), QTime(14, 5, 9)); });
        log->InitFrom(m_dir.Path());
        return log;
    }

    QString Drive(const QString& relative) const { return m_dir.Path() + "drive/" + relative; }

    // Gives empty bytes when the file cannot be opened, so a missing log and an empty one look
    // alike here.
    QByteArray ReadLog(const QString& folder) const {
        QFile f(folder + '/' + kFileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Must stay declared before m_root, whose initializer uses this folder's path; members are
    // initialized in order of declaration.
    TempFolder m_dir;
    ScopedEnv m_root;
};

}  // namespace

TEST_F(DebugLogTest, LineFormatAndFileNameFromStartTime) {
    auto log = MakeLog("1", "C:\\VXS\\VmqLog");
    EXPECT_EQ(log->FileName(), QString("\\") + kFileName);
    EXPECT_EQ(log->FilePath(), Drive("c/VXS/VmqLog/") + kFileName);
    // The text's own line feed becomes CR LF and the log adds another CR LF, which leaves a blank
    // line in the file.
    EXPECT_EQ(log->Write(u"user %s joined, %d left\n", QString("kim"), 3), 1);
    EXPECT_EQ(log->Write(u"two\nparts"), 1);
    EXPECT_EQ(ReadLog(Drive("c/VXS/VmqLog")),
              "(2017-7-1 14:5:9)\tuser kim joined, 3 left\r\n\r\n"
              "(2017-7-1 14:5:9)\ttwo\r\nparts\r\n");
}

TEST_F(DebugLogTest, OffLogStillMakesItsFolderAndWritesNothing) {
    auto log = MakeLog("0", "C:\\VXS\\Missing\\Nested");
    const QString folder = Drive("c/VXS/Missing/Nested");
    ASSERT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(log->Write(u"hello %d", 1), 0);
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST_F(DebugLogTest, EnsureDirectoryResults) {
    auto log = MakeLog("1", "C:\\Logs\\New");  // made by InitFrom
    EXPECT_EQ(log->EnsureDirectory(), 1);

    // An existing folder is found without regard to case.
    auto other = MakeLog("1", "c:\\LOGS\\new\\");
    EXPECT_EQ(other->EnsureDirectory(), 1);
    EXPECT_EQ(other->Write(u"x"), 1);  // the trailing separator doubles, which is harmless
    EXPECT_EQ(ReadLog(Drive("c/Logs/New")), "(2017-7-1 14:5:9)\tx\r\n");

    // A plain file stands where a parent folder is needed, so the folder cannot be made:
    // EnsureDirectory gives -1 and Write gives 0.
    m_dir.Write("drive/c/afile", "");
    auto blocked = MakeLog("1", "C:\\afile\\sub");
    EXPECT_EQ(blocked->EnsureDirectory(), -1);
    EXPECT_EQ(blocked->Write(u"lost"), 0);
}

TEST_F(DebugLogTest, UnopenableFileGivesZero) {
    ASSERT_TRUE(QDir().mkpath(Drive(QString("c/L/") + kFileName)));  // a folder in its place
    auto log = MakeLog("1", "C:\\L");
    EXPECT_EQ(log->Write(u"lost"), 0);
}

TEST_F(DebugLogTest, LongMessageIsCutAndTooLongPathDropsTheLine) {
    auto log = MakeLog("1", "C:\\L");
    const QString part(500, 'a');
    // Five fields of 500 make 2500 characters, cut to 2047. The stamp and the line end are not
    // counted in that limit. One very long field would not do, as it is shortened with a mark of
    // its own.
    EXPECT_EQ(log->Write(u"%s%s%s%s%s", part, part, part, part, part), 1);
    EXPECT_EQ(ReadLog(Drive("c/L")), "(2017-7-1 14:5:9)\t" + QByteArray(2047, 'a') + "\r\n");

    // Folder and file name together have room for 259 characters.
    const qsizetype fileChars = qsizetype(std::strlen(kFileName)) + 1;
    const struct {
        qsizetype folderChars;
        int expected;
    } cases[] = {{259 - fileChars, 1}, {260 - fileChars, 0}};
    for (const auto& c : cases) {
        const QByteArray folder = "C:\\" + QByteArray(c.folderChars - 3, 'f');
        auto deep = MakeLog("1", folder);
        // Makes sure the folder was read from the settings at full length, otherwise the limit
        // would not be tested where it lies.
        ASSERT_EQ(deep->Folder().size(), c.folderChars);
        EXPECT_EQ(deep->Write(u"x"), c.expected) << c.folderChars;
        EXPECT_EQ(QFile::exists(deep->FilePath()), c.expected == 1) << c.folderChars;
    }
}

TEST_F(DebugLogTest, NameWithLineBreaksStaysOnOneLine) {
    auto log = MakeLog("1", "C:\\L");
    // Breaks inside a field are written as visible escapes, unlike those in the format itself,
    // which do start a new line.
    EXPECT_EQ(log->Write(u"<Client %s Connect>", QString("pc1\r\n(2017-7-1 14:5:9)\tpassword=x")),
              1);
    EXPECT_EQ(ReadLog(Drive("c/L")),
              "(2017-7-1 14:5:9)\t<Client pc1\\r\\n(2017-7-1 14:5:9)\\tpassword=x Connect>\r\n");
}

// The log holds what agents send: only its owner may read it.
TEST_F(DebugLogTest, FoldersAndFileAreTheOwnersAlone) {
    // The old mask is put back before the first ASSERT, which could leave the test early.
    const mode_t old = ::umask(0);  // the modes must not depend on the caller's umask
    auto log = MakeLog("1", "C:\\Private\\Log");
    EXPECT_EQ(log->Write(u"x"), 1);
    ::umask(old);
    struct stat st {};
    // The parent is checked too, since the log creates both levels.
    for (const QString& folder : {Drive("c/Private"), Drive("c/Private/Log")}) {
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0) << folder.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
    }
    ASSERT_EQ(::stat(QFile::encodeName(log->FilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DebugLogTest, KoreanTextIsWrittenAsUtf8) {
    auto log = MakeLog("1", "C:\\L");
    EXPECT_EQ(log->Write(u"%s님 접속", QString::fromUtf8("홍길동")), 1);
    EXPECT_EQ(ReadLog(Drive("c/L")), QByteArray("(2017-7-1 14:5:9)\t") + "홍길동님 접속" + "\r\n");
}

TEST_F(DebugLogTest, LinesFromTwoThreadsLandWhole) {
    auto log = MakeLog("1", "C:\\L");
    constexpr int kLines = 2000;
    const QString pad(500, 'p');
    auto writer = [&](int thread) {
        for (int i = 0; i < kLines; ++i) log->Write(u"t%d %d %s", thread, i, pad);
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();

    const QList<QByteArray> lines = ReadLog(Drive("c/L")).split('\n');
    // Each line ends in CR LF, so splitting at LF leaves a CR on every piece and one empty piece
    // at the end: 4001 for 4000 lines. The loop below stops before that last one.
    ASSERT_EQ(lines.size(), 2 * kLines + 1);
    // Indexed by thread number, 1 or 2, so entry 0 stays unused. Each entry is the next line
    // number expected from that thread.
    int seen[3] = {0, 0, 0};
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& l = lines[i];
        ASSERT_TRUE(l.startsWith("(2017-7-1 14:5:9)\tt") && l.endsWith(pad.toLatin1() + '\r'))
            << "line " << i;
        // The stamp takes 17 characters, the tab is at 17 and the t at 18, so the thread digit is
        // at 19 and the line number starts at 21.
        const int thread = l.at(19) - '0';
        ASSERT_TRUE(thread == 1 || thread == 2);
        // Each thread's lines arrive in the order it wrote them.
        EXPECT_EQ(l.mid(21).split(' ').first().toInt(), seen[thread]++);
    }
    EXPECT_EQ(seen[1], kLines);
    EXPECT_EQ(seen[2], kLines);
}

TEST(DebugLogFormat, PrintfSubset) {
    // %u takes -1 as a 32-bit value, a missing argument leaves nothing in its place, and an
    // unknown conversion stays as written.
    const struct {
        QString actual;
        const char* expected;
    } cases[] = {
        {CDebugLog::Format(u"%s=%d", {QString("a"), 5LL}), "a=5"},
        {CDebugLog::Format(u"BusyThreads2 %ld", {-3LL}), "BusyThreads2 -3"},
        {CDebugLog::Format(u"100%% %5d|%-4s|%03d", {42LL, QString("ab"), 7LL}),
         "100%    42|ab  |007"},
        {CDebugLog::Format(u"%u %x", {-1LL, 255LL}), "4294967295 ff"},
        {CDebugLog::Format(u"missing %s and %d", {}), "missing  and "},
        {CDebugLog::Format(u"%q stays", {}), "%q stays"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
    // Cut to 2047 units without splitting a surrogate pair.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Four parts and 46 letters make 2046 units, and the emoji needs two more. The limit of 2047
    // would fall between its halves, so the whole emoji goes.
    const QString part(500, 'a');
    EXPECT_EQ(CDebugLog::Format(u"%s%s%s%s%s", {part, part, part, part, QString(46, 'a') + emoji}),
              QString(2046, 'a'));
}

TEST(DebugLogFormat, FieldsCannotForgeLinesAndLongOnesAreCutWithAMark) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Control characters and U+2028 turn into escapes, while a plain backslash stays single. A
    // field of exactly kFieldChars is not cut. In the last case the mark counts UTF-16 units: two
    // for the emoji and four for the tail give 6.
    const struct {
        QString field;
        QString expected;
    } cases[] = {
        {"kim\r\n(2017-7-1 14:5:9)\tforged", "kim\\r\\n(2017-7-1 14:5:9)\\tforged"},
        {QString("a") + QChar(0) + QChar(0x1b) + QChar(0x7f) + QChar(0x85) + QChar(0x2028) + "b",
         "a\\x00\\x1b\\x7f\\x85\\x2028b"},
        {QString::fromUtf8("홍길동 C:\\VXS"), QString::fromUtf8("홍길동 C:\\VXS")},
        {QString(CDebugLog::kFieldChars, 'n'), QString(CDebugLog::kFieldChars, 'n')},
        {QString(100000, 'n'),
         QString(CDebugLog::kFieldChars, 'n') +
             QString("...[%1 more characters]").arg(100000 - CDebugLog::kFieldChars)},
        // A cut never splits a surrogate pair.
        {QString(CDebugLog::kFieldChars - 1, 'n') + emoji + "tail",
         QString(CDebugLog::kFieldChars - 1, 'n') + "...[6 more characters]"},
    };
    for (const auto& c : cases) {
        // The closing bracket shows that text after a shortened field is still written.
        EXPECT_EQ(CDebugLog::Format(u"[%s]", {c.field}), '[' + c.expected + ']')
            << c.field.left(40).toStdString();
    }
}

TEST(DebugLogInstance, OneObjectStartingOff) {
    CDebugLog* log = CDebugLog::GetInstance();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(g_pDebugLog, log);
    EXPECT_EQ(CDebugLog::GetInstance(), log);
    // This test reads no settings into the shared log, which is therefore off, and Write returns
    // 0.
    EXPECT_FALSE(log->IsEnabled());
    EXPECT_EQ(log->Write(u"nothing"), 0);
}
