// Export and import from the other-functions dialog: the file dialogs, the probe, the path
// length and the messages.
#include <QPushButton>

#include "etc_fixture.h"
#include "packages/settings_package.h"

namespace {

using EtcPackagesTest = EtcTest;

TEST_F(EtcPackagesTest, ExportAsksForAPathAndWritesThePackage) {
    const QString mail = root.Path() + "mail/";
    QDir().mkpath(mail);
    // A folder that does not exist cannot be written: the dialog comes again.
    Answer({"path:" + root.Path() + "none/XV.xvs", "OK", "path:" + mail + "XV.xvs"});
    dialog->findChild<QPushButton*>("saveSettings")->click();
    // After the failed write the file dialog is shown a second time, and only the second path
    // yields a package.
    EXPECT_EQ(Asked(), (QStringList{"save 24119", "message 1110", "save 24119"}));
    EXPECT_EQ(UnzipList(mail + "XV.xvs").size(), 5);
    // The export does not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(root.Path() + "none"));

    Answer({"Cancel"});
    dialog->findChild<QPushButton*>("saveSettings")->click();
    EXPECT_EQ(Asked(), QStringList{"save 24119"});
}

TEST_F(EtcPackagesTest, PathsOfUpTo230CharactersAreTaken) {
    for (const int length : {230, 231}) {
        const QString folder = root.Path() + QString("d%1/").arg(length);
        QDir().mkpath(folder);
        // The 4 is the length of ".xvs"; the letters fill up the rest, so that the full path has
        // exactly the wanted length.
        const QString path = folder + QString(length - folder.size() - 4, 'p') + ".xvs";
        ASSERT_EQ(path.size(), length);
        // The OK is for message 138 and stays unused at 230 characters.
        Answer({"path:" + path, "OK"});
        dialog->findChild<QPushButton*>("saveSettings")->click();
        if (length == 230) {
            EXPECT_EQ(Asked(), QStringList{"save 24119"});
            EXPECT_EQ(UnzipList(path).size(), 5);
        } else {
            EXPECT_EQ(Asked(), (QStringList{"save 24119", "message 138"}));
            // A path that is too long is refused before anything is written, so not even a partial
            // file is listed.
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList());
        }
    }
}

TEST_F(EtcPackagesTest, ImportTakesAPackageAndShowsTheDialogAgain) {
    Answer({"path:" + root.Path() + "missing.xvs", "OK"});
    dialog->findChild<QPushButton*>("openSettings")->click();
    EXPECT_EQ(Asked(), (QStringList{"open 24119", "message 1109"}));
    // A package that cannot be opened must not reach the settings window at all.
    EXPECT_TRUE(host->log.isEmpty());

    // Two entries are enough for an import; the 5 given to MakeDataFile is the delay expected
    // below.
    const QString package = root.Write(
        "XV.xvs", MakeZip({{"XV.dat", MakeDataFile(1, 5)}, {"XVDlg.ini", "imported catalogue"}}));
    Answer({"path:" + package});
    dialog->show();
    // Emptied so that the first entry is the import's own.
    host->log.clear();
    dialog->findChild<QPushButton*>("openSettings")->click();
    EXPECT_EQ(host->log.first(), "load");
    EXPECT_EQ(host->delay, 5);
    // The imported catalogue goes into the working copy, XVDlg.ini.temp.
    EXPECT_EQ(root.Read("my pc/XVDlg.ini.temp"), "imported catalogue");
    EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
