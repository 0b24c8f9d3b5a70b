// The other-functions dialog from the settings window: a package exported there and imported
// back brings the page's values, the switches, the exception list and the settings folders
// back; the reboot wait time reaches the data file at the next save; the default-schedule
// package is rewritten after a save only from a data file that was saved.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "caption_prompts.h"
#include "window_fixture.h"

namespace {

using EtcMenuWindowTest = XvuiWindowTest;

QByteArray OnePage() {
    return TestCategory("C", "Tab") + TestSection("XVRec0.dll", "Rec", 7);
}

// Runs act in the other-functions dialog once the window's button has opened it, then closes
// the dialog (when act left it open).
void InOtherFunctions(CXVUIDlg& window, std::function<void(QDialog&)> act) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->objectName(), "CETCMenuDlg");
        act(*dialog);
        ran = true;
        if (dialog->isVisible()) dialog->findChild<QPushButton*>("cancel")->click();
    });
    window.findChild<QPushButton*>("otherFunctions")->click();
    EXPECT_TRUE(ran);
}

void Click(QDialog& dialog, const char* name) {
    dialog.findChild<QPushButton*>(name)->click();
}

QStringList Entries(const QString& zip) {
    QProcess p;
    p.start("unzip", {"-Z1", zip});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST_F(EtcMenuWindowTest, ExportedPackageImportedBackRestoresTheSettings) {
    Install(OnePage(), {"XVRec0.dll"});
    folder.Write("Except/ExcptLst.ini", "[LIST]\nA=1\n");
    folder.Write("XVCPSettings/s.ini", "settings");
    CXVUIDlg& w = Open();
    g_nRebootDelay = 6;
    PageOf(7)->setProperty("value", 4242);
    Answer({"Yes"});
    Button("switch0")->click();
    ASSERT_EQ(Disable("XVRec0.dll"), "1");

    const QString package = folder.Path() + "mail/XV.xvs";
    QDir().mkpath(folder.Path() + "mail");
    Answer({"path:" + package});
    InOtherFunctions(w, [](QDialog& d) { Click(d, "saveSettings"); });
    EXPECT_EQ(Asked(), QStringList{"save 24119"});
    EXPECT_EQ(Entries(package),
              (QStringList{"XV.dat", "XVDlg.ini", "ExcptLst.ini", "XVCPSettings_zip.zip",
                           "XVCPDeviceControlSettings_zip.zip"}));
    EXPECT_FALSE(QFile::exists(package + ".dat"));

    // Everything changes; the import brings it back.
    PageOf(7)->setProperty("value", 1);
    Answer({"Yes"});
    Button("switch0")->click();
    ASSERT_EQ(Disable("XVRec0.dll"), "0");
    g_nRebootDelay = 2;
    folder.Write("Except/ExcptLst.ini", "changed");
    folder.Write("XVCPSettings/s.ini", "changed");
    folder.Write("XVCPSettings/new.ini", "new");
    const QByteArray data = folder.Read("XV.dat");
    const QByteArray catalog = folder.Read("XVDlg.ini");

    Answer({"path:" + package});
    InOtherFunctions(w, [](QDialog& d) { Click(d, "openSettings"); });
    EXPECT_EQ(PageOf(7)->property("loaded").toInt(), 4242);
    EXPECT_EQ(g_nRebootDelay, 6);
    EXPECT_EQ(Disable("XVRec0.dll"), "1");
    EXPECT_EQ(folder.Read("Except/ExcptLst.ini"), "[LIST]\nA=1\n");
    EXPECT_EQ(folder.Read("XVCPSettings/s.ini"), "settings");
    EXPECT_FALSE(QFile::exists(folder.Path() + "XVCPSettings/new.ini"));
    // Data file and catalogue change only at the next save.
    EXPECT_EQ(folder.Read("XV.dat"), data);
    EXPECT_EQ(folder.Read("XVDlg.ini"), catalog);
    EXPECT_EQ(QDir(folder.Path()).entryList({"XVPackage.*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());
}

TEST_F(EtcMenuWindowTest, RebootDelayReachesTheDataFileAtTheNextSave) {
    Install(OnePage(), {"XVRec0.dll"});
    CXVUIDlg& w = Open();
    InOtherFunctions(w, [](QDialog& d) {
        QTimer::singleShot(0, [] {
            auto* delay = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(delay, nullptr);
            delay->findChild<QLineEdit*>("delay")->setText("4");
            delay->findChild<QPushButton*>("ok")->click();
        });
        Click(d, "rebootDelay");
    });
    EXPECT_EQ(g_nRebootDelay, 4);
    EXPECT_EQ(w.SaveAll(), 1);
    EXPECT_EQ(ReadItem(folder.Path() + "XV.dat", 51), 4);
}

TEST_F(EtcMenuWindowTest, DefaultScheduleIsRewrittenOnlyFromASavedDataFile) {
    Install(OnePage(), {"XVRec0.dll"});
    folder.Write("Schedule/XVSchedule.ini", "[SETTING]\nUSE=1\n");
    const QString package = folder.Write("Schedule/DefaultScheduleSetting.xvs", "old package");
    CXVUIDlg& w = Open();
    PageOf(7)->setProperty("value", 77);

    {
        CaptionPrompts prompts({"No"});
        prompt::ScopedPrompts scoped(prompts);
        EXPECT_EQ(w.SaveAll(), 1);
        EXPECT_EQ(prompts.captions,
                  QStringList{"136: " + QString::fromUtf8("PC-Vestra7보호환경설정 ")});
    }
    EXPECT_EQ(folder.Read("Schedule/DefaultScheduleSetting.xvs"), "old package");

    // The package's data file cannot be written (a folder stands in its way): the failure is
    // told, the old package stays.
    QDir().mkpath(package + ".dat.temp");
    Answer({"Yes", "OK"});
    EXPECT_EQ(w.SaveAll(), 1);
    EXPECT_EQ(Asked().size(), 2);
    EXPECT_EQ(folder.Read("Schedule/DefaultScheduleSetting.xvs"), "old package");
    QDir(package + ".dat.temp").removeRecursively();

    // The data file is written but cannot take its name: the failure is told once.
    QDir().mkpath(package + ".dat");
    Answer({"Yes", "OK", "OK"});
    EXPECT_EQ(w.SaveAll(), 1);
    const QStringList asked = Asked();
    ASSERT_EQ(asked.size(), 2) << asked.join(", ").toStdString();
    EXPECT_EQ(asked[0], "message 136");
    EXPECT_TRUE(asked[1].startsWith(QString::fromUtf8("message 환경설정정보의 저장에")));
    EXPECT_EQ(folder.Read("Schedule/DefaultScheduleSetting.xvs"), "old package");
    QDir(package + ".dat").removeRecursively();
    QFile::remove(package + ".dat.temp");

    Answer({"Yes"});
    EXPECT_EQ(w.SaveAll(), 1);
    EXPECT_EQ(Entries(package).first(), "XV.dat");
    EXPECT_EQ(w.OfferDefaultSchedule(), 0);  // no answers left: No
    EXPECT_FALSE(QFile::exists(package + ".dat"));
}

}  // namespace
