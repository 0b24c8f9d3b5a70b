// Add-ons and program starts from a program folder with blanks in its path, with recording
// stand-ins in place of the programs.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <map>

#include "add_ons.h"
#include "program_start.h"
#include "tray_program_fixture.h"

namespace {

QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

class AddOnsTest : public TrayProgramTest {
protected:
    QString AddOn(const QString& name, const QByteArray& setup) const {
        return folder.Write("Program Files/PC Vestra/AddOnSvr/" + name + "/Setup.ini", setup);
    }
    QString AddOnFolder(const QString& name) const { return program + "AddOnSvr/" + name; }
};

TEST_F(AddOnsTest, TheTableOfAddOns) {
    const QString longName = QString(300, u'a') + ".exe";
    // Each runs the stand-in "tool" placed in its own folder unless it names another.
    const struct {
        const char* folder;
        QByteArray setup;
        QString expected;  // the recorded line; empty: nothing runs
    } cases[] = {
        {"run", "[INFO]\nRUN=1\nFILENAME=tool.exe\nPARAMETER=/x \"two words\" a\\\"b \"c\"\"d\"\n",
         "tool /x|two words|a\"b|c\"d"},
        {"case", "[info]\nrun=1\nfilename=TOOL.EXE\n", "tool"},
        {"leading zero", "[INFO]\nRUN=01\nFILENAME=tool.exe\n", ""},
        {"yes", "[INFO]\nRUN=yes\nFILENAME=tool.exe\n", ""},
        {"true", "[INFO]\nRUN=true\nFILENAME=tool.exe\n", ""},
        {"no run key", "[INFO]\nFILENAME=tool.exe\n", ""},
        {"empty file name", "[INFO]\nRUN=1\nFILENAME=\nPARAMETER=/x\n", ""},
        {"too long a name", "[INFO]\nRUN=1\nFILENAME=" + longName.toUtf8() + "\n", ""},
        {"too long a parameter",
         "[INFO]\nRUN=1\nFILENAME=tool.exe\nPARAMETER=" + QByteArray(259, 'p') + "\n", ""},
        {"shell words stay words", "[INFO]\nRUN=1\nFILENAME=tool\nPARAMETER=$HOME; rm -rf *\n",
         "tool $HOME;|rm|-rf|*"},
        {"a file that is not there", "[INFO]\nRUN=1\nFILENAME=gone.exe\n", ""},
    };
    for (const auto& c : cases) {
        AddOn(c.folder, c.setup);
        PlaceStandIn("tool", AddOnFolder(c.folder) + "/");
    }
    // Only the add-on's own folder counts: a description two levels down is never read.
    folder.Write("Program Files/PC Vestra/AddOnSvr/outer/inner/Setup.ini",
                 "[INFO]\nRUN=1\nFILENAME=tool\n");
    PlaceStandIn("tool", AddOnFolder("outer/inner") + "/");
    // A file directly in the add-on folder is no add-on.
    folder.Write("Program Files/PC Vestra/AddOnSvr/Setup.ini", "[INFO]\nRUN=1\nFILENAME=tool\n");

    AddOnRunFlag flag;
    RunAddOns("AddOnSvr", program, flag);
    int expected = 0;
    for (const auto& c : cases) expected += c.expected.isEmpty() ? 0 : 1;
    ASSERT_TRUE(WaitForRecords(expected));
    QThread::msleep(300);  // time for a start that should not have happened
    std::map<QString, QString> byFolder;
    for (const Started& s : Records()) {
        EXPECT_EQ(s.descriptors, 0) << s.cwd.toStdString();
        byFolder[Canonical(s.cwd)] = (QStringList{s.name} + s.arguments).join(u'|');
    }
    for (const auto& c : cases) {
        const auto found = byFolder.find(Canonical(AddOnFolder(c.folder)));
        const QString got = found == byFolder.end() ? QString() : found->second;
        // The first argument joins the name with a blank, the rest with '|'.
        QString want = c.expected;
        if (const qsizetype blank = want.indexOf(u' '); blank > 0) want[blank] = u'|';
        EXPECT_EQ(got, want) << c.folder;
    }
    EXPECT_EQ(Records().size(), std::size_t(expected));

    // Once per run: a second scan with the same flag runs nothing.
    QFile::remove(recordFile);
    RunAddOns("AddOnSvr", program, flag);
    QThread::msleep(300);
    EXPECT_TRUE(Records().empty());
}

TEST_F(AddOnsTest, AbsoluteNamesDriveLettersAndDocuments) {
    ScopedEnv drives("PCVESTRA_DRIVE_ROOT", (folder.Path() + "drives").toUtf8().constData());
    PlaceStandIn("abs", folder.Path() + "other place/");
    PlaceStandIn("drv", folder.Path() + "drives/c/Tools/");
    // The desktop's opener, first on the search path.
    PlaceStandIn("xdg-open", folder.Path() + "bin/");
    ScopedEnv path("PATH", (folder.Path() + "bin:" + qEnvironmentVariable("PATH")).toUtf8());
    const QString document = folder.Write("Program Files/PC Vestra/AddOnSvr/doc/Read Me.txt", "hi");

    AddOn("absolute", "[INFO]\nRUN=1\nFILENAME=" + (folder.Path() + "other place/abs").toUtf8() +
                          "\nPARAMETER=-v\n");
    AddOn("drive", "[INFO]\nRUN=1\nFILENAME=C:\\Tools\\drv.exe\nSHOWMODE=SW_HIDE\n");
    AddOn("doc", "[INFO]\nRUN=1\nFILENAME=read me.TXT\nPARAMETER=ignored\n");
    EXPECT_EQ(RunAddOn(AddOnFolder("absolute")), 1);
    EXPECT_EQ(RunAddOn(AddOnFolder("drive")), 1);
    EXPECT_EQ(RunAddOn(AddOnFolder("doc")), 1);
    ASSERT_TRUE(WaitForRecords(3));
    std::map<QString, Started> byName;
    for (const Started& s : Records()) byName[s.name] = s;
    EXPECT_EQ(byName["abs"].arguments, QStringList{"-v"});
    EXPECT_EQ(Canonical(byName["abs"].cwd), Canonical(AddOnFolder("absolute")));
    EXPECT_EQ(Canonical(byName["drv"].cwd), Canonical(AddOnFolder("drive")));
    EXPECT_EQ(byName["xdg-open"].arguments, QStringList{document});
    EXPECT_EQ(Canonical(byName["xdg-open"].cwd), Canonical(AddOnFolder("doc")));

    // The return values: 0 only for an empty file name.
    AddOn("empty", "[INFO]\nRUN=1\n");
    AddOn("off", "[INFO]\nRUN=0\n");
    EXPECT_EQ(RunAddOn(AddOnFolder("empty")), 0);
    EXPECT_EQ(RunAddOn(AddOnFolder("off")), 1);
    EXPECT_EQ(RunAddOn(AddOnFolder("no such add-on")), 1);
}

// Files unpacked from Windows archives, or kept on vfat and NTFS mounts, carry the execute bit
// whatever they hold: one the system cannot start as a program opens as a document, once, and
// is never handed to a shell. A script with its "#!" line still runs as a program.
TEST_F(AddOnsTest, AnExecutableFileThatIsNoProgramOpensAsADocument) {
    PlaceStandIn("xdg-open", folder.Path() + "bin/");
    ScopedEnv path("PATH", (folder.Path() + "bin:" + qEnvironmentVariable("PATH")).toUtf8());
    PlaceStandIn("scripted", folder.Path() + "tools/");
    // Were a document run by a shell, this file would appear.
    const QString ranAsScript = folder.Path() + "ran as a script";
    const QByteArray shellLine = "touch '" + ranAsScript.toUtf8() + "'\n";
    const struct {
        const char* folder;
        const char* file;
        QByteArray content;
        QString expected;  // the one recorded line
    } cases[] = {
        {"pdf", "Manual.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n" + shellLine, "xdg-open "},
        {"text", "read me.txt", "Read me first.\n" + shellLine, "xdg-open "},
        {"script", "start.sh",
         "#!/bin/sh\nexec '" + (folder.Path() + "tools/scripted").toUtf8() + "' \"$@\"\n",
         "scripted -v two words"},
    };
    for (const auto& c : cases) {
        AddOn(c.folder,
              "[INFO]\nRUN=1\nFILENAME=" + QByteArray(c.file) + "\nPARAMETER=-v \"two words\"\n");
        const QString file = folder.Write(
            "Program Files/PC Vestra/AddOnSvr/" + QString(c.folder) + "/" + c.file, c.content);
        ASSERT_TRUE(QFile::setPermissions(
            file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        ASSERT_EQ(TempFolder::ModeOf(file), 0755u);
        QFile::remove(recordFile);
        EXPECT_EQ(RunAddOn(AddOnFolder(c.folder)), 1) << c.folder;
        ASSERT_TRUE(WaitForRecords(1)) << c.folder;
        QThread::msleep(300);  // time for a second start that should not happen
        const std::vector<Started> started = Records();
        ASSERT_EQ(started.size(), 1u) << c.folder << ": " << Lines().join(u'\n').toStdString();
        const QString want = c.expected.endsWith(u' ') ? c.expected + file : c.expected;
        const QString got = started[0].name == "xdg-open"
                                ? started[0].name + u' ' + started[0].arguments.join(u' ')
                                : started[0].Line();
        EXPECT_EQ(got, want) << c.folder;
        EXPECT_EQ(Canonical(started[0].cwd), Canonical(AddOnFolder(c.folder))) << c.folder;
        EXPECT_FALSE(QFile::exists(ranAsScript)) << c.folder;
    }
}

TEST_F(AddOnsTest, NoAddOnFolderRunsNothing) {
    // An add-on that would run, in the current folder's "AddOnSvr": never looked at.
    folder.Write("work/AddOnSvr/here/Setup.ini", "[INFO]\nRUN=1\nFILENAME=tool\n");
    PlaceStandIn("tool", work + "AddOnSvr/here/");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    AddOnRunFlag flag;
    RunAddOns("AddOnSvr", program, flag);  // the program folder has none
    AddOnRunFlag second;
    RunAddOns("AddOnSvr", QString(), second);  // no program folder: never the current one
    QDir::setCurrent(before);
    QThread::msleep(200);
    EXPECT_EQ(Lines(), QStringList());

    // The same add-on in the program folder's "AddOnSvr" runs: that folder is the one looked at.
    AddOn("here", "[INFO]\nRUN=1\nFILENAME=tool\n");
    PlaceStandIn("tool", AddOnFolder("here") + "/");
    AddOnRunFlag third;
    RunAddOns("AddOnSvr", program, third);
    ASSERT_TRUE(WaitForRecords(1));
    EXPECT_EQ(Lines(), QStringList{"tool"});
    EXPECT_EQ(Canonical(Records().front().cwd), Canonical(AddOnFolder("here")));
}

TEST(ShowState, TheLastWordOfTheTableThatOccursWins) {
    const struct {
        const char* text;
        int state;
    } cases[] = {
        {"", 5},
        {"SW_HIDE", 0},
        {"SW_HIDE SW_SHOWNORMAL", 1},
        {"SW_SHOWNORMAL|SW_HIDE", 1},
        {"sw_hide sw_shownormal", 5},
        {"SW_SHOWMINNOACTIVE", 7},
        {"SW_MAXIMIZE", 3},
        {"SW_SHOWMAXIMIZED", 3},
        {"SW_SHOWMINIMIZED", 2},
        {"SW_RESTORE", 9},
        {"SW_SHOWDEFAULT", 10},
        {"SW_SHOWNA", 8},
        {"SW_SHOWNOACTIVATE", 4},
        {"SW_MINIMIZE", 6},
        {"xxSW_MINIMIZExx", 6},
    };
    for (const auto& c : cases) EXPECT_EQ(ShowStateOf(c.text), c.state) << c.text;
}

TEST_F(AddOnsTest, ProgramsStartFromTheGivenFolderWithTheirArgumentsSplit) {
    PlaceStandIn("VXNS60");
    // A descriptor left open across exec (a lock, say) does not reach the program.
    const int inheritable = ::open(recordFile.toUtf8().constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(inheritable, 0);
    EXPECT_EQ(RunFromExeDirectory("VXNS60.exe", "/runhide \"a b\"", program), 1);
    ::close(inheritable);
    EXPECT_EQ(RunFromExeDirectory("XVAMDM.exe", {}, program), 0);  // not there
    // A program of another folder is not taken for it.
    EXPECT_EQ(RunFromExeDirectory("VXNS60.exe", {}, folder.Path()), 0);
    ASSERT_TRUE(WaitForRecords(1));
    QThread::msleep(200);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].arguments, QStringList({"/runhide", "a b"}));
    EXPECT_EQ(Records()[0].descriptors, 0);
}

}  // namespace
