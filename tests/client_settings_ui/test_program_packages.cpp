// The real program rewrites the default-schedule package when the user agrees after a save.
#include <QProcess>

#include "program_run.h"
#include "ui_fixture.h"

namespace {

// The fixture base is constructed before this member, so folder already exists when the program is
// given it and the session path below it.
class ProgramPackagesTest : public XvuiUiTest {
protected:
    XvuiProgram program{folder, folder.Path() + "session"};
};

// Runs the unzip tool and returns its raw output. A timeout or a non-zero exit code fails the test
// but does not stop it.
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
    // This text is no zip archive, so the listing below can succeed only if the file was replaced.
    program.Write("Schedule/DefaultScheduleSetting.xvs", "old package");
    program.Write("Except/ExcptLst.ini", "[LIST]\n");
    // The replies are given up front and used in the order of the prompts checked below: the new
    // password, its confirmation, then Yes to messages 24326 and 136.
    const int run = program.Start({"text:secret", "text:secret", "Yes", "Yes"});
    ASSERT_TRUE(program.WaitBuilt(run)) << program.Err(run).toStdString();
    program.Terminate(run);
    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    EXPECT_EQ(program.Prompts(run), QList<QByteArray>({"password settings-password-new",
                                                       "password settings-password-confirm",
                                                       "message 24326", "message 136"}));

    const QString package = program.Folder() + "Schedule/DefaultScheduleSetting.xvs";
    // The option -Z1 prints bare member names in archive order, so this fixes the order as well as
    // the set.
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

}  // namespace
