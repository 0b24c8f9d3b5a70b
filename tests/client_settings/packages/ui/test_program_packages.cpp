// The real program rewrites the default-schedule package when the user agrees after a save,
// and exports and imports settings packages through its windows on a real X server.
#include <QDir>
#include <QProcess>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "XVRes.h"
#include "program_run.h"
#include "sample_items.h"
#include "ui_fixture.h"
#include "window_fixture.h"
#include "x_server.h"

namespace {

class ProgramPackagesTest : public XvuiUiTest {
protected:
    XvuiProgram program{folder, Session()};
};

QByteArray Unzip(const QStringList& args) {
    QProcess p;
    p.start("unzip", args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    return p.readAllStandardOutput();
}

TEST_F(ProgramPackagesTest, ASaveRewritesTheDefaultSchedulePackage) {
    QDir().mkpath(program.Folder() + "Schedule");
    program.Write("Schedule/XVSchedule.ini", "[SETTING]\nUSE=1\n");
    program.Write("Schedule/DefaultScheduleSetting.xvs", "old package");
    program.Write("Except/ExcptLst.ini", "[LIST]\n");
    const int run = program.Start({"text:secret", "text:secret", "Yes", "Yes"});
    ASSERT_TRUE(program.WaitBuilt(run)) << program.Err(run).toStdString();
    program.Terminate(run);
    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    EXPECT_EQ(program.Prompts(run), QList<QByteArray>({"password settings-password-new",
                                                       "password settings-password-confirm",
                                                       "message 24326", "message 136"}));

    const QString package = program.Folder() + "Schedule/DefaultScheduleSetting.xvs";
    EXPECT_EQ(Unzip({"-Z1", package}),
              "XV.dat\nXVDlg.ini\nExcptLst.ini\nXVCPSettings_zip.zip\n"
              "XVCPDeviceControlSettings_zip.zip\n");
    // The package holds the settings just saved, and never the password.
    EXPECT_EQ(Unzip({"-p", package, "XV.dat"}), program.Read("XV.dat"));
    EXPECT_EQ(Unzip({"-p", package, "ExcptLst.ini"}), "[LIST]\n");
    EXPECT_FALSE(Unzip({"-p", package}).contains("secret"));
    EXPECT_FALSE(QFile::exists(package + ".dat"));
    EXPECT_FALSE(QFile::exists(package + ".temp"));
}

// A default-schedule package that cannot be written (a folder holds its temporary name) is
// told with its path and the system's reason; the old one stays and nothing is left beside it.
TEST_F(ProgramPackagesTest, ADefaultSchedulePackageThatCannotBeWrittenIsTold) {
    QDir().mkpath(program.Folder() + "Schedule");
    program.Write("Schedule/XVSchedule.ini", "[SETTING]\nUSE=1\n");
    program.Write("Schedule/DefaultScheduleSetting.xvs", "old package");
    const QString package = program.Folder() + "Schedule/DefaultScheduleSetting.xvs";
    ASSERT_TRUE(QDir().mkpath(package + ".temp"));
    const int run = program.Start({"text:secret", "text:secret", "Yes", "Yes", "OK"});
    ASSERT_TRUE(program.WaitBuilt(run)) << program.Err(run).toStdString();
    program.Terminate(run);
    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    EXPECT_EQ(
        program.Prompts(run),
        QList<QByteArray>({"password settings-password-new", "password settings-password-confirm",
                           "message 24326", "message 136", "message 1113"}));
    EXPECT_EQ(program.Said(run).value(2),
              QString::fromUtf8("설정을 파일에 저장하지 못했습니다. ") + package + " " + package +
                  ".temp: " + QString::fromLocal8Bit(std::strerror(EISDIR)));
    EXPECT_EQ(program.Read("Schedule/DefaultScheduleSetting.xvs"), "old package");
    EXPECT_EQ(
        QDir(program.Folder() + "Schedule").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        (QStringList{"DefaultScheduleSetting.xvs", "DefaultScheduleSetting.xvs.temp",
                     "XVSchedule.ini"}));
    EXPECT_EQ(QDir(program.Folder()).entryList({"XVPackage*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());
}

// Two copies of the real program, as on two PCs, with windows on a private X server whose
// buttons are pressed with the mouse; prompts are answered from a file.
class ProgramOnXTest : public XvuiUiTest {
protected:
    void SetUp() override {
        XvuiUiTest::SetUp();
        ASSERT_FALSE(x.Display().isEmpty()) << x.Error().toStdString();
        first.UseDisplay(x.Display());
        second.UseDisplay(x.Display());
    }

    // Presses "기타 기능" in the settings window of process pid, then the button in the given
    // cell of the dialog it opens; the dialog's window id, empty when something failed.
    QString PressOtherFunction(qint64 pid, int row, int column) {
        const QString main = x.WaitWindow(pid, QString::fromUtf16(LoadStringDLLW(24114)));
        const QRect window = x.Geometry(main);
        // The button stands in the window's bottom-left corner, 130 x 35 at (5, height - 40).
        if (!window.isValid() || !x.Click(main, {70, window.height() - 22})) return {};
        const QString dialog = x.WaitWindow(pid, QString::fromUtf8("기타 기능"));
        const QRect box = x.Geometry(dialog);
        if (!box.isValid() || !x.Click(dialog, Cell(box, row, column))) return {};
        return dialog;
    }
    // The centre of a cell of the dialog's grid: two equal columns, five equal rows, 16 pixels
    // of margin and 8 between cells.
    static QPoint Cell(const QRect& box, int row, int column) {
        const int w = (box.width() - 2 * 16 - 8) / 2;
        const int h = (box.height() - 2 * 16 - 4 * 8) / 5;
        return {16 + column * (w + 8) + w / 2, 16 + row * (h + 8) + h / 2};
    }
    // Closes the dialog with its cancel button (bottom right) and waits until it is gone.
    bool CloseOtherFunctions(qint64 pid, const QString& dialog) {
        const QRect box = x.Geometry(x.WaitWindow(pid, QString::fromUtf8("기타 기능")));
        return box.isValid() && x.Click(dialog, Cell(box, 4, 1)) &&
               x.WaitGone(pid, QString::fromUtf8("기타 기능"));
    }

    XServer x;
    TempFolder otherPc;
    SocketFolder otherPcSockets;
    XvuiProgram first{folder, Session()};
    XvuiProgram second{otherPc, otherPcSockets.Path() + "session"};
};

QString Notice(const QString& dataFile) {
    char16_t text[sample::kNoticeUnits] = {};
    if (!OpenXVData(dataFile, OPEN_READ)) return {};
    GetXVData(sample::kItemNoticeText, 0, 1, sizeof text, text);
    CloseXVData();
    return QString::fromUtf16(text);
}

TEST_F(ProgramOnXTest, APackageExportedOnOnePcBringsItsSettingsToAnother) {
    // The first PC: its own page values, a switched-off page, an exception list and both
    // settings folders.
    const QString firstData = first.Folder() + "XV.dat";
    ASSERT_TRUE(QFile::copy(first.Folder() + "XVOrg.dat", firstData));
    ASSERT_TRUE(OpenXVData(firstData, OPEN_READWRITE));
    const std::int32_t minutes = 42, delay = 9;
    const char16_t notice[] = u"다른 PC의 알림";
    ASSERT_TRUE(SetXVData(sample::kItemLockMinutes, 0, 4, &minutes));
    ASSERT_TRUE(SetXVData(51, 0, 4, &delay));
    ASSERT_TRUE(SetXVData(sample::kItemNoticeText, 0, sizeof notice, notice));
    ASSERT_TRUE(CloseXVData());
    QByteArray catalog = first.Read("XVDlg.ini");
    const qsizetype lock = catalog.indexOf("[XVSampleLock.dll]");
    catalog.replace(catalog.indexOf("DISABLE=0", lock), 9, "DISABLE=1");
    first.Write("XVDlg.ini", catalog);
    first.Write("Except/ExcptLst.ini", "[LIST]\nfirst=1\n");
    QDir().mkpath(first.Folder() + "XVCPSettings");
    first.Write("XVCPSettings/a.ini", "first settings");
    QDir().mkpath(first.Folder() + "XVCPDeviceControlSettings");
    first.Write("XVCPDeviceControlSettings/d.ini", "first devices");

    const QString package = folder.Path() + "mail/설정 묶음.xvs";
    QDir().mkpath(folder.Path() + "mail");
    const int exporter = first.Start({"text:pw1", "text:pw1", "path:" + package, "No"});
    ASSERT_TRUE(first.WaitBuilt(exporter)) << first.Err(exporter).toStdString();
    const qint64 exporterPid = first.Run(exporter).processId();
    const QString exportDialog = PressOtherFunction(exporterPid, 3, 1);  // "설정 저장"
    ASSERT_FALSE(exportDialog.isEmpty());
    ASSERT_TRUE(
        WaitUntil([&] { return first.Prompts(exporter).contains("save 24119"); }, kProgramWaitMs));
    ASSERT_TRUE(CloseOtherFunctions(exporterPid, exportDialog));
    ASSERT_TRUE(QFile::exists(package));
    first.Terminate(exporter);
    ASSERT_TRUE(first.WaitEnded(exporter)) << first.Err(exporter).toStdString();
    EXPECT_EQ(first.Prompts(exporter), QList<QByteArray>({"password settings-password-new",
                                                          "password settings-password-confirm",
                                                          "save 24119", "message 24326"}));
    EXPECT_EQ(Unzip({"-Z1", package}),
              "XV.dat\nXVDlg.ini\nExcptLst.ini\nXVCPSettings_zip.zip\n"
              "XVCPDeviceControlSettings_zip.zip\n");
    EXPECT_FALSE(Unzip({"-p", package}).contains("pw1"));

    // The second PC has settings of its own, which the package replaces.
    second.Write("Except/ExcptLst.ini", "[LIST]\nsecond=1\n");
    QDir().mkpath(second.Folder() + "XVCPSettings");
    second.Write("XVCPSettings/b.ini", "second settings");
    const int importer = second.Start({"text:pw2", "text:pw2", "path:" + package, "Yes"});
    ASSERT_TRUE(second.WaitBuilt(importer)) << second.Err(importer).toStdString();
    const qint64 importerPid = second.Run(importer).processId();
    const QString importDialog = PressOtherFunction(importerPid, 3, 0);  // "설정 열기"
    ASSERT_FALSE(importDialog.isEmpty());
    // The settings folders come back last.
    ASSERT_TRUE(
        WaitUntil([&] { return second.Read("XVCPDeviceControlSettings/d.ini") == "first devices"; },
                  kProgramWaitMs))
        << second.Err(importer).toStdString();
    ASSERT_TRUE(CloseOtherFunctions(importerPid, importDialog));
    second.Terminate(importer);
    ASSERT_TRUE(second.WaitEnded(importer)) << second.Err(importer).toStdString();
    EXPECT_EQ(second.Prompts(importer), QList<QByteArray>({"password settings-password-new",
                                                           "password settings-password-confirm",
                                                           "open 24119", "message 24326"}));

    // The pages showed the package's values and saved them; the switch, the exception list and
    // the settings folders are the first PC's.
    const QString secondData = second.Folder() + "XV.dat";
    EXPECT_EQ(ReadItem(secondData, sample::kItemLockMinutes), 42);
    EXPECT_EQ(ReadItem(secondData, 51), 9);
    EXPECT_EQ(Notice(secondData), QString::fromUtf16(notice));
    EXPECT_EQ(platform::ini::ReadString(second.Folder() + "XVDlg.ini", "XVSampleLock.dll",
                                        "DISABLE", "none"),
              "1");
    EXPECT_EQ(second.Read("Except/ExcptLst.ini"), "[LIST]\nfirst=1\n");
    EXPECT_EQ(second.Read("XVCPSettings/a.ini"), "first settings");
    EXPECT_FALSE(QFile::exists(second.Folder() + "XVCPSettings/b.ini"));
    // Nothing of the work is left beside the settings, and no password went into the package.
    EXPECT_EQ(QDir(second.Folder()).entryList({"XVPackage*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());
}

}  // namespace
