/*
 * Builds small data files byte by byte, runs them through the open, get, set and close calls, and
 * checks both the answers and the bytes left on disk. The calls take no handle: one open file is
 * shared by all callers, so a test has to open, use and close in that order before it opens the
 * next. Values that are set stay in memory until the close writes them, which makes the result of
 * CloseXVData the verdict on the write. xvdata::Parse reads the same bytes without that shared
 * state.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstdint>
#include <thread>
#include <vector>

#include "XVData.h"
#include "file_size_limit.h"
#include "temp_folder.h"
#include "xv_data_format.h"

namespace {

// Lays out a record as three little-endian 32-bit words (item, index, size) and then the data. A
// size that is given goes into the head unchecked: Record(1, 0, "abcd", 5) makes 16 bytes whose
// head claims 5 bytes of data where 4 follow.
QByteArray Record(std::uint32_t item, std::uint32_t index, const QByteArray& data,
                  std::int64_t size = -1) {
    QByteArray head(12, '\0');
    qToLittleEndian<std::uint32_t>(item, head.data());
    qToLittleEndian<std::uint32_t>(index, head.data() + 4);
    // The 64-bit parameter keeps 0xFFFFFFFF a positive number, apart from the default -1 that asks
    // for the real length.
    qToLittleEndian<std::uint32_t>(std::uint32_t(size < 0 ? data.size() : size), head.data() + 8);
    return head + data;
}

// A failed read gives -1 too, so this suits only records whose expected value is not -1.
std::int32_t ReadInt(int item) {
    std::int32_t v = -1;
    return GetXVData(item, 0, 1, 4, &v) ? v : -1;
}

// Every test leaves no file open, even when it fails half-way.
class XVData : public ::testing::Test {
protected:
    // Runs while dir still exists. The result is dropped, since a test that has closed its own
    // file gets 0 here.
    void TearDown() override { CloseXVData(); }
    TempFolder dir;
};

}  // namespace

TEST_F(XVData, NewFileIsOnDiskOnlyAfterTheClose) {
    const QString path = dir.Write("XV.dat", "XVD1" + Record(1, 0, "old!"));
    ASSERT_NE(OpenXVData(path, OPEN_CREATE), 0);
    const std::int32_t one = 1, fifteen = 15;
    const char16_t text[] = u"C:\\Desktop";
    EXPECT_NE(SetXVData(1, 0, 4, &one), 0);
    EXPECT_NE(SetXVData(51, 0, 4, &fifteen), 0);
    // sizeof counts the closing zero: 11 units of 2 bytes, 22 in all. The string built from the
    // buffer after reading back needs that zero to find its end.
    EXPECT_NE(SetXVData(44, 0, sizeof text, text), 0);
    EXPECT_NE(SetXVData(1, 0, 4, &fifteen), 0);  // replaces
    EXPECT_EQ(ReadInt(1), 15);                   // what was set so far reads back
    // The record set above is still in memory only, so the disk shows the bytes from before the
    // open.
    EXPECT_EQ(dir.Read("XV.dat"), "XVD1" + Record(1, 0, "old!"));
    EXPECT_EQ(OpenXVData(dir.Path() + "other.dat", OPEN_CREATE), 0);  // one open file
    ASSERT_NE(CloseXVData(), 0);
    EXPECT_EQ(CloseXVData(), 0);  // nothing open any more

    ASSERT_NE(OpenXVData(path, OPEN_READ), 0);
    EXPECT_EQ(ReadInt(1), 15);
    EXPECT_EQ(ReadInt(51), 15);
    char16_t back[32];
    ASSERT_NE(GetXVData(44, 0, 1, sizeof back, back), 0);
    EXPECT_EQ(std::u16string(back), u"C:\\Desktop");
    EXPECT_EQ(SetXVData(2, 0, 4, &one), 0);  // read only
    EXPECT_NE(CloseXVData(), 0);
    EXPECT_EQ(dir.Read("XV.dat").left(4), "XVD1");
    // Only the file itself is left: the temporary one went with the rename.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"XV.dat"});
}

// A disk that fills up while the file is written fails the close and keeps the old settings.
TEST_F(XVData, FailedWriteKeepsTheOldFile) {
    const QByteArray old = "XVD1" + Record(1, 0, "old!");
    for (const int mode : {OPEN_CREATE, OPEN_READWRITE}) {
        SCOPED_TRACE(mode);
        const QString path = dir.Write("XV.dat", old);
        ASSERT_NE(OpenXVData(path, mode), 0);
        // Eight times the limit below, so the write cannot fit.
        const QByteArray big(8192, 'x');
        EXPECT_NE(SetXVData(2, 0, int(big.size()), big.constData()), 0);
        {
            // The limit lives for the close alone; the open and the set come before it.
            const ScopedFileSizeLimit limit(1024);
            ASSERT_TRUE(limit.Active());
            EXPECT_EQ(CloseXVData(), 0);
        }
        EXPECT_EQ(dir.Read("XV.dat"), old);
        // Hidden files are listed as well, so a leftover temporary file with a leading dot would
        // show.
        EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"XV.dat"});
    }
}

// Each failed open or close says its step, the file and the system's reason.
TEST_F(XVData, AFailureSaysTheStepTheFileAndTheReason) {
    const QString good = dir.Write("good.dat", "XVD1");
    const QString broken = dir.Write("broken.dat", "XVD2");
    const QString missing = dir.Path() + "missing.dat";
    const QString noFolder = dir.Path() + "no/such/folder/XV.dat";
    const QString isFolder = dir.Path() + "folder.dat";
    ASSERT_TRUE(QDir().mkpath(isFolder));
    const struct {
        QString path;
        int mode;
        QString said;
    } cases[] = {
        {missing, OPEN_READ, "open " + missing + ": No such file or directory"},
        {missing, OPEN_READWRITE, "open " + missing + ": No such file or directory"},
        {broken, OPEN_READ, "read " + broken + ": no data file"},
        {noFolder, OPEN_CREATE, "create " + noFolder + ": "},
        {isFolder, OPEN_READ, "open " + isFolder + ": "},
        {good, 2, "open " + good + ": unknown mode 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenXVData(c.path, c.mode), 0) << c.path.toStdString();
        // Only the start is compared, so the rows that end in a colon leave the system's wording
        // open.
        EXPECT_TRUE(XVDataLastError().startsWith(c.said))
            << c.said.toStdString() << " / " << XVDataLastError().toStdString();
    }
    ASSERT_NE(OpenXVData(good, OPEN_READ), 0);
    EXPECT_EQ(OpenXVData(missing, OPEN_READ), 0);
    // The message names the file that was asked for first, then the one in the way, which stays
    // open and is closed next.
    EXPECT_EQ(XVDataLastError(), "open " + missing + ": another data file is open: " + good);
    ASSERT_NE(CloseXVData(), 0);

    ASSERT_NE(OpenXVData(good, OPEN_READWRITE), 0);
    const QByteArray big(8192, 'x');
    ASSERT_NE(SetXVData(2, 0, int(big.size()), big.constData()), 0);
    {
        const ScopedFileSizeLimit limit(1024);
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(CloseXVData(), 0);
    }
    EXPECT_EQ(XVDataLastError().toStdString(), ("write " + good + ": File too large").toStdString());
}

TEST_F(XVData, ReadWriteUpdatesInPlaceAndKeepsTheRest) {
    // The explicit length 4 is needed: without it the byte array would end at the first zero and
    // hold one byte.
    const QString path = dir.Write(
        "XV.env", "XVD1" + Record(36, 0, QByteArray("\1\0\0\0", 4)) + Record(7, 3, "keep"));
    ASSERT_NE(OpenXVData(path, OPEN_READWRITE), 0);
    EXPECT_EQ(ReadInt(36), 1);
    const std::int32_t zero = 0;
    EXPECT_NE(SetXVData(36, 0, 4, &zero), 0);
    ASSERT_NE(CloseXVData(), 0);
    const auto records = xvdata::Parse(dir.Read("XV.env"));
    ASSERT_TRUE(records);
    EXPECT_EQ(records->at({36, 0}), QByteArray(4, '\0'));
    // A record that was not set during the session has to survive the rewrite.
    EXPECT_EQ(records->at({7, 3}), "keep");

    EXPECT_EQ(OpenXVData(dir.Path() + "missing.env", OPEN_READWRITE), 0);
    EXPECT_EQ(OpenXVData(dir.Path() + "no/such/folder/XV.dat", OPEN_CREATE), 0);
    EXPECT_EQ(OpenXVData(path, 2), 0);
    // None of the three failed opens may leave a file open, so there is nothing to close.
    EXPECT_EQ(CloseXVData(), 0);
}

TEST_F(XVData, ReadsRecordsOnlyAsTheyFit) {
    const QString path =
        dir.Write("XV.dat", "XVD1" + Record(5, 0, "ab") + Record(5, 0, "xyz") + Record(6, 0, ""));
    ASSERT_NE(OpenXVData(path, OPEN_READ), 0);
    // The dashes show which bytes a call has written.
    char buf[6] = {'-', '-', '-', '-', '-', '-'};
    EXPECT_EQ(GetXVData(5, 0, 1, 2, buf), 0);  // the later record (3 bytes) does not fit
    EXPECT_EQ(buf[0], '-');
    EXPECT_NE(GetXVData(5, 0, 1, 5, buf), 0);
    // Five bytes were asked for and the record has three: "xyz", two zeros as filling, and the
    // sixth byte untouched.
    EXPECT_EQ(QByteArray(buf, 6), QByteArray("xyz\0\0-", 6));
    EXPECT_NE(GetXVData(6, 0, 1, 0, nullptr), 0);  // an empty record exists
    EXPECT_EQ(GetXVData(5, 1, 1, 5, buf), 0);      // another index
    EXPECT_EQ(GetXVData(5, 0, 2, 5, buf), 0);
    EXPECT_EQ(GetXVData(-5, 0, 1, 5, buf), 0);
    EXPECT_EQ(GetXVData(5, 0, 1, 5, nullptr), 0);
}

TEST_F(XVData, RefusesBrokenFiles) {
    // Each row breaks the layout at one place. The cut head keeps 11 of its 12 bytes, the cut data
    // 3 of 4, and the trailing byte is too short to be another head.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"magic cut", "XVD"},
        {"other magic", "XVD2" + Record(1, 0, "abcd")},
        {"record head cut", "XVD1" + Record(1, 0, "abcd").left(11)},
        {"data cut", "XVD1" + Record(1, 0, "abcd").chopped(1)},
        {"hostile size", "XVD1" + Record(1, 0, "abcd", 0xFFFFFFFF)},
        {"size one past", "XVD1" + Record(1, 0, "abcd", 5)},
        {"trailing byte", "XVD1" + Record(1, 0, "abcd") + "x"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(xvdata::Parse(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        const QString path = dir.Write(QString("bad-%1.dat").arg(c.name), c.bytes);
        EXPECT_EQ(OpenXVData(path, OPEN_READ), 0) << c.name;
        EXPECT_EQ(OpenXVData(path, OPEN_READWRITE), 0) << c.name;
        EXPECT_EQ(TempFolder::ReadFile(path), c.bytes) << c.name;  // left alone
    }
    // The four leading characters alone are a valid file without records, unlike an empty file.
    EXPECT_TRUE(xvdata::Parse("XVD1"));
}

TEST_F(XVData, PagesOnThreadsOfTheirOwnShareTheOpenFile) {
    const QString path = dir.Path() + "XV.dat";
    ASSERT_NE(OpenXVData(path, OPEN_CREATE), 0);
    std::vector<std::jthread> pages;
    for (int page = 0; page < 4; ++page) {
        // page is copied because the loop changes it while the threads run. Each thread writes an
        // item number of its own, so no two set the same record.
        pages.emplace_back([page] {
            for (std::int32_t i = 0; i < 200; ++i) SetXVData(1000 + page, i, 4, &i);
        });
    }
    // Destroying a jthread joins it, so every set has ended before the close writes the file.
    pages.clear();
    ASSERT_NE(CloseXVData(), 0);
    ASSERT_NE(OpenXVData(path, OPEN_READ), 0);
    for (int page = 0; page < 4; ++page) {
        // Samples the indexes 0, 37, 74, 111, 148 and 185.
        for (std::int32_t i = 0; i < 200; i += 37) {
            std::int32_t v = -1;
            EXPECT_NE(GetXVData(1000 + page, i, 1, 4, &v), 0);
            EXPECT_EQ(v, i);
        }
    }
}
