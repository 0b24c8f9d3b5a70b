// The change log, the dated backup and the merge of the switch values.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "catalogue/catalog.h"
#include "ini_profile.h"
#include "qt_print.h"
#include "storage/change_log.h"
#include "temp_folder.h"

namespace {

// Takes local wall-clock parts because the expected stamps are local digits: 2024-01-31 14:25:01
// has to come out as "20240131-142501" in whatever time zone the tests run.
int64_t LocalSeconds(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toSecsSinceEpoch();
}

// Gives each test its own product folder. DataFile() only builds a path, so a test decides whether
// XV.dat exists by writing it or not. Names are appended straight to Path(), which therefore has
// to end in a separator.
class ChangeLogTest : public ::testing::Test {
protected:
    // The folder has to exist before the call, since WriteChangeLog writes nothing and returns 0
    // without it.
    void SetUp() override { QDir().mkpath(product.Path() + "Except"); }
    QString DataFile() const { return product.Path() + "XV.dat"; }

    TempFolder product;
};

TEST_F(ChangeLogTest, ASaveLeavesOneRecordAndADatedCopyOfTheDataFile) {
    product.Write("XV.dat", "XVD1 first");
    const int64_t at = LocalSeconds(2024, 1, 31, 14, 25, 1);
    // The clock is passed in as a callable, so the second is pinned and both the record text and
    // the backup name can be compared exactly.
    ASSERT_EQ(xvui::WriteChangeLog(product.Path(), DataFile(), 1, [&] { return at; }), 1);
    EXPECT_EQ(product.Read("Except/VXChange.dat"),
              "20240131-142501 : XVUI Changed (Protect = 1)\r\n\r\n");
    EXPECT_EQ(product.Read("Except/20240131-142501-vx.tmp"), "XVD1 first");

    // Records are appended; a backup of the same second is replaced.
    product.Write("XV.dat", "XVD1 second");
    ASSERT_EQ(xvui::WriteChangeLog(product.Path(), DataFile(), 0, [&] { return at; }), 1);
    EXPECT_EQ(product.Read("Except/VXChange.dat"),
              "20240131-142501 : XVUI Changed (Protect = 1)\r\n\r\n"
              "20240131-142501 : XVUI Changed (Protect = 0)\r\n\r\n");
    EXPECT_EQ(product.Read("Except/20240131-142501-vx.tmp"), "XVD1 second");
    // One log plus one backup. A third file would mean the second save had picked a new name
    // instead of replacing the copy.
    EXPECT_EQ(QDir(product.Path() + "Except").entryList(QDir::Files).size(), 2);
}

TEST_F(ChangeLogTest, AClockPastItsLimitOrFailingLeavesNothing) {
    product.Write("XV.dat", "data");
    // The limit is inclusive: kLastLoggedSecond is still logged and the next second is refused.
    // The -1 stands for a clock that failed.
    const struct {
        int64_t seconds;
        int written;
    } cases[] = {
        {xvui::kLastLoggedSecond, 1},
        {xvui::kLastLoggedSecond + 1, 0},
        {LocalSeconds(2031, 7, 1, 0, 0, 0), 0},
        {-1, 0},
    };
    for (const auto& c : cases) {
        // A fresh folder per case keeps the file count starting at zero. The data file stays in
        // the fixture's folder, so the backup must land under the folder given as first argument,
        // not beside its source.
        TempFolder folder;
        QDir().mkpath(folder.Path() + "Except");
        EXPECT_EQ(xvui::WriteChangeLog(folder.Path(), DataFile(), 1, [&] { return c.seconds; }),
                  c.written)
            << c.seconds;
        // A logged save leaves two files, record and backup; a refused one leaves 0 * 2 = 0, so
        // not even an empty log may appear.
        EXPECT_EQ(QDir(folder.Path() + "Except").entryList(QDir::Files).size(), c.written * 2)
            << c.seconds;
    }
}

TEST_F(ChangeLogTest, NoExceptFolderMeansNoRecordAndNoBackup) {
    TempFolder bare;
    bare.Write("XV.dat", "data");
    EXPECT_EQ(xvui::WriteChangeLog(bare.Path(), bare.Path() + "XV.dat", 1, xvui::SystemSeconds), 0);
    // AllEntries lists folders too, so this also fails if the call creates Except by itself.
    EXPECT_EQ(QDir(bare.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"XV.dat"});
}

TEST_F(ChangeLogTest, AMissingDataFileStillGetsItsRecord) {
    const int64_t at = LocalSeconds(2025, 12, 1, 9, 5, 7);
    // The result reports the record, not the backup: it is 1 although there was nothing to copy.
    EXPECT_EQ(xvui::WriteChangeLog(product.Path(), DataFile(), 0, [&] { return at; }), 1);
    EXPECT_EQ(product.Read("Except/VXChange.dat"),
              "20251201-090507 : XVUI Changed (Protect = 0)\r\n\r\n");
    EXPECT_FALSE(QFile::exists(product.Path() + "Except/20251201-090507-vx.tmp"));
}

TEST(MergeTest, OnlyDifferingDisableValuesPresentOnBothSidesAreCarried) {
    TempFolder folder;
    const QString source = folder.Write("XVDlg.ini.temp",
                                        "[on.dll]\nDISABLE=1\nNAME=changed\n"
                                        "[none.dll]\nDISABLE=1\n"
                                        "[text.dll]\nDISABLE=01\n"
                                        "[same.dll]\nDISABLE=0\n"
                                        "[blank.dll]\nDISABLE=\n"
                                        "[new.dll]\nDISABLE=1\n"
                                        "[Case.DLL]\nDISABLE=1\n");
    const QByteArray target =
        "; catalogue\n[on.dll]\nNAME=On\nDISABLE=0\n"
        "[none.dll]\nNAME=None\n"
        "[text.dll]\nDISABLE=1\n"
        "[same.dll]\nDISABLE=0\n"
        "[blank.dll]\nDISABLE=1\n"
        "[case.dll]\nDISABLE=0\n";
    const QString catalog = folder.Write("XVDlg.ini", target);
    // Only on.dll, text.dll and case.dll change. Values are compared as text, so 01 replaces 1
    // verbatim, while section names match regardless of case and keep the catalogue's spelling. An
    // empty source value counts as absent, and neither a missing key (none.dll) nor a missing
    // section (new.dll) is added. NAME is never carried.
    EXPECT_EQ(xvui::MergeDisableValues(source, catalog), 1);
    EXPECT_EQ(folder.Read("XVDlg.ini"),
              "; catalogue\n[on.dll]\nNAME=On\nDISABLE=1\n"
              "[none.dll]\nNAME=None\n"
              "[text.dll]\nDISABLE=01\n"
              "[same.dll]\nDISABLE=0\n"
              "[blank.dll]\nDISABLE=1\n"
              "[case.dll]\nDISABLE=1\n");

    // No working copy: the catalogue stays as it is.
    const QByteArray before = folder.Read("XVDlg.ini");
    // A missing source still returns 1, so that result does not prove that anything was merged.
    EXPECT_EQ(xvui::MergeDisableValues(folder.Path() + "missing.temp", catalog), 1);
    EXPECT_EQ(folder.Read("XVDlg.ini"), before);
}

}  // namespace

TEST(MergeTest, FilesAreReadNoFurtherThanTheCatalogueBound) {
    // A single comment line of kMaxCatalogBytes + 3 bytes: whatever follows it starts past the
    // bound, while a short section before it stays inside.
    const QByteArray pad = "; " + QByteArray(int(xvui::kMaxCatalogBytes), '-') + "\n";
    TempFolder folder;
    // Past the bound of the working copy a value is not carried.
    const QString source = folder.Write("XVDlg.ini.temp", "[a.dll]\nDISABLE=1\n" + pad +
                                                              "[b.dll]\nDISABLE=1\n");
    const QString catalog = folder.Write("XVDlg.ini", "[a.dll]\nDISABLE=0\n[b.dll]\nDISABLE=0\n");
    EXPECT_EQ(xvui::MergeDisableValues(source, catalog), 1);
    EXPECT_EQ(folder.Read("XVDlg.ini"), "[a.dll]\nDISABLE=1\n[b.dll]\nDISABLE=0\n");

    // A catalogue past the bound is not rewritten, and the program says so.
    const QByteArray big = "[a.dll]\nDISABLE=0\n" + pad;
    const QString bigCatalog = folder.Write("big.ini", big);
    // Capture has to start before the call, as the path of the refused catalogue is expected on
    // stderr while the result stays 1.
    testing::internal::CaptureStderr();
    EXPECT_EQ(xvui::MergeDisableValues(source, bigCatalog), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(folder.Read("big.ini"), big);
    EXPECT_NE(said.find(bigCatalog.toStdString()), std::string::npos) << said;
}
