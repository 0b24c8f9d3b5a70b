// Reading packages back: what an import takes, in which order, and what a hostile or broken
// package can do (nothing outside the settings folders, nothing lost).
#include <fcntl.h>
#include <unistd.h>

#include "answers.h"
#include "package_fixture.h"
#include "packages/settings_package.h"

namespace {

// Each test puts a package under mail/, imports it into a FakeHost on pc/, and compares a snapshot
// of the folder tree with the expected one, so a file written or lost in the wrong place shows up
// as well as a wrong content. The expected tree is usually the one from before the import, passed
// through Imported() for a package that is taken and left as it is for one that is refused.
// Settings that reach the pages are read from the host's fields, and the order of calls from its
// log.
class ImportTest : public PackageTest {
protected:
    // The callback writes into the host's own log, so hiding and showing the dialog can be ordered
    // against the calls the import makes on the host.
    int Import(const QString& package) {
        return xvui::ImportSettingsPackage(host, package, [this](bool shown) {
            host.log << (shown ? "dialog shown" : "dialog hidden");
        });
    }
    // A zip keeps its directory at the end, so cutting the last third (300 bytes become 200) loses
    // the part a reader needs to find the entries.
    static QByteArray Truncated(const QByteArray& zip) { return zip.left(zip.size() * 2 / 3); }
    QStringList WorkFolders() const {
        return QDir(pc).entryList({"XVPackage.*"}, QDir::AllEntries | QDir::Hidden);
    }
};

TEST_F(ImportTest, AGoodPackageReachesPagesSwitchesListAndFoldersInOrder) {
    const QString package = Mail("XV.xvs", MakeZip(GoodEntries()));
    // The snapshot is taken after Mail() has written the package, so the package file itself
    // stands in both trees and does not count as a change.
    const Snapshot expected = Imported(TakeSnapshot(root.Path()));
    prompt::AnsweredPrompts answers({});
    prompt::ScopedPrompts scope(answers);

    EXPECT_EQ(Import(package), 1);
    EXPECT_EQ(host.state, 1);
    EXPECT_EQ(host.delay, 7);
    // SelectFunction logs the working catalogue as it is at that moment. The old text at function
    // 1 and the new one at function 0 therefore prove that the catalogue is replaced between the
    // two selections, after the settings were loaded and the dialog was hidden.
    EXPECT_EQ(host.log,
              (QStringList{"load", "dialog hidden", "category 0", "function 1: old catalogue",
                           "category 0", "function 0: new catalogue", "repaint", "dialog shown"}));
    EXPECT_EQ(TakeSnapshot(root.Path()), expected);
    EXPECT_TRUE(answers.AskedSoFar().empty());
}

TEST_F(ImportTest, ExportedPackageComesBackOnAnotherPc) {
    host.state = 1;
    host.delay = 3;
    const QString package = mail + "XV.xvs";
    ASSERT_EQ(xvui::ExportSettingsPackage(host, package), 1);
    Snapshot exported = TakeSnapshot(pc);
    exported.erase("XVCPSettings/sub");  // folders are not carried
    exported.erase("XVCPSettings/sub/deep.ini");

    // This PC has other contents and no device-control folder, so a match with the exported tree
    // means that files were replaced, x.ini was removed and the absent folder was made.
    TempFolder other;
    other.Write("XVDlg.ini.temp", "other catalogue");
    other.Write("Except/ExcptLst.ini", "other list");
    other.Write("XVCPSettings/x.ini", "x");
    FakeHost second(other.Path());
    EXPECT_EQ(xvui::ImportSettingsPackage(second, package, [](bool) {}), 1);
    EXPECT_EQ(second.state, 1);
    EXPECT_EQ(second.delay, 3);
    EXPECT_EQ(TakeSnapshot(other.Path()), exported);
}

// A settings file named in a legacy code page (not UTF-8) travels under its own bytes, and the
// rest of its folder with it.
TEST_F(ImportTest, FileNamedOutsideUtf8TravelsWithItsFolder) {
    const QByteArray legacy = "\xb0\xa1.ini";  // "가" in EUC-KR
    // The name goes to the system as raw bytes, since a QString made from bytes that are not UTF-8
    // would not give the same bytes back. A failed ASSERT leaves only this lambda, not the test.
    const auto write = [](const QByteArray& path, const QByteArray& content) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
    };
    write(QFile::encodeName(pc + "XVCPSettings/") + legacy, "legacy");
    const QString package = mail + "XV.xvs";
    ASSERT_EQ(xvui::ExportSettingsPackage(host, package), 1);

    TempFolder other;
    other.Write("XVCPSettings/x.ini", "x");
    FakeHost second(other.Path());
    EXPECT_EQ(xvui::ImportSettingsPackage(second, package, [](bool) {}), 1);
    EXPECT_EQ(other.Read("XVCPSettings/a.ini"), "old a");
    EXPECT_FALSE(QFile::exists(other.Path() + "XVCPSettings/x.ini"));
    const QByteArray copy = QFile::encodeName(other.Path() + "XVCPSettings/") + legacy;
    char buffer[16] = {};
    const int fd = ::open(copy.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(QByteArray(buffer, int(::read(fd, buffer, sizeof buffer))), "legacy");
    ::close(fd);
}

TEST_F(ImportTest, PackageCases) {
    struct Case {
        const char* what;
        // Receives its own copy of GoodEntries(), where index 0 is the data file, 1 the catalogue,
        // 2 the list, 3 the settings zip and 4 the device-control zip.
        std::function<std::vector<RawEntry>(std::vector<RawEntry>)> entries;
        bool taken;
        std::function<void(Snapshot&)> expect;  // on top of a good import when taken
    } cases[] = {
        {"no XV.dat", [](auto e) { return std::vector(e.begin() + 1, e.end()); }, false, {}},
        {"an XV.dat that is no data file",
         [](auto e) {
             e[0].data = "XVD1\x05";
             return e;
         },
         false,
         {}},
        {"an empty settings-folder zip",
         [](auto e) {
             // A zip without entries still replaces the folder, which ends up present but empty; a
             // package that lacks the zip, as in the next case, leaves the old files alone.
             e[3].data = MakeZip({});
             return e;
         },
         true, [](Snapshot& s) { s.erase("pc/XVCPSettings/b.ini"); }},
        {"no catalogue, list or folder zips",
         [](auto e) { return std::vector(e.begin(), e.begin() + 1); }, true,
         [](Snapshot& s) {
             // These lines undo everything Imported() did: with only XV.dat in the package the
             // import succeeds, yet no file on the disk changes.
             s["pc/XVDlg.ini.temp"] = "old catalogue";
             s["pc/Except/ExcptLst.ini"] = "old list";
             s.erase("pc/XVCPSettings/b.ini");
             s["pc/XVCPSettings/a.ini"] = "old a";
             s["pc/XVCPSettings/sub"] = "<dir>";
             s["pc/XVCPSettings/sub/deep.ini"] = "old deep";
             s.erase("pc/XVCPDeviceControlSettings/e.ini");
             s["pc/XVCPDeviceControlSettings/d.ini"] = "old d";
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        // SetUp() writes files but removes none, so b.ini or e.ini from the previous case would
        // survive into this one unless the folder goes first.
        QDir(pc).removeRecursively();
        SetUp();
        // The host lives through all cases, and SetUp() does not reset it.
        host.log.clear();
        const QString package = Mail("case.xvs", MakeZip(c.entries(GoodEntries())));
        const Snapshot before = TakeSnapshot(root.Path());
        Snapshot expected = c.taken ? Imported(before) : before;
        if (c.expect) c.expect(expected);
        EXPECT_EQ(Import(package), c.taken ? 1 : 0) << c.what;
        EXPECT_EQ(TakeSnapshot(root.Path()), expected) << c.what;
        EXPECT_EQ(WorkFolders(), QStringList()) << c.what;
    }
}

TEST_F(ImportTest, MissingPackageChangesNothing) {
    const Snapshot before = TakeSnapshot(root.Path());
    EXPECT_EQ(Import(mail + "none.xvs"), 0);
    // Not even the dialog was hidden.
    EXPECT_TRUE(host.log.isEmpty());
    EXPECT_EQ(TakeSnapshot(root.Path()), before);
}

TEST_F(ImportTest, HostilePackages) {
    const QString outside = root.Path() + "outside/";
    struct Case {
        const char* what;
        std::function<QByteArray(std::vector<RawEntry>)> package;
        bool taken;
        std::function<void(Snapshot&)> expect;
    } cases[] = {
        {"parent references",
         [](auto e) {
             // The extra names climb out with either kind of slash, aim at an existing file, or
             // are nothing but the parent. They are passed over and the five proper entries are
             // still imported.
             e.push_back({"../escape.ini", "x"});
             e.push_back({"..\\escape.ini", "x"});
             e.push_back({"../outside/keep.ini", "overwritten"});
             e.push_back({"..", "x"});
             return MakeZip(e);
         },
         true,
         {}},
        {"absolute names and drives",
         [outside](auto e) {
             e.push_back({QFile::encodeName(outside + "abs.ini"), "x"});
             e.push_back({QFile::encodeName(outside + "keep.ini"), "overwritten"});
             e.push_back({"C:\\drive.ini", "x"});
             e.push_back({"C:drive.ini", "x"});
             // The list must end up as "new list", so an entry counts only under its exact name,
             // not by the last part of a path.
             e.push_back({"Except/ExcptLst.ini", "through a folder"});
             return MakeZip(e);
         },
         true,
         {}},
        {"symbolic links in place of entries",
         [outside](auto e) {
             // Drops the real catalogue and list, leaving links as the only entries of those
             // names, one at the front and one at the back. Neither is followed or written, and
             // the old files stay.
             e.erase(e.begin() + 1, e.begin() + 3);
             e.insert(e.begin(), {"XVDlg.ini", QFile::encodeName(outside + "keep.ini"), true});
             e.push_back({"ExcptLst.ini", QFile::encodeName(outside + "keep.ini"), true});
             return MakeZip(e);
         },
         true,
         [](Snapshot& s) {
             s["pc/XVDlg.ini.temp"] = "old catalogue";
             s["pc/Except/ExcptLst.ini"] = "old list";
         }},
        {"hostile folder zip",
         [outside](auto e) {
             // Only b.ini may arrive: entries with a path, the folder and the link leave no trace,
             // but they do not spoil the good file beside them.
             e[3].data = MakeZip({{"b.ini", "new b"},
                                  {"../../outside/keep.ini", "overwritten"},
                                  {QFile::encodeName(outside + "abs.ini"), "x"},
                                  {"sub/", ""},
                                  {"sub/x.ini", "x"},
                                  {"lnk", QFile::encodeName(outside), true}});
             return MakeZip(e);
         },
         true,
         {}},
        {"truncated folder zip",
         [](auto e) {
             // Damage inside a folder zip costs only that folder, which keeps its old files; the
             // rest of the package is imported and the result is still 1.
             e[3].data = Truncated(e[3].data);
             return MakeZip(e);
         },
         true,
         [](Snapshot& s) {
             s.erase("pc/XVCPSettings/b.ini");
             s["pc/XVCPSettings/a.ini"] = "old a";
             s["pc/XVCPSettings/sub"] = "<dir>";
             s["pc/XVCPSettings/sub/deep.ini"] = "old deep";
         }},
        {"oversize entry",
         [](auto e) {
             // One byte more than 64 MiB (67108865). Zeros compress well, so the package stays
             // small and only the unpacked size is large. The whole package is refused, although
             // no import uses an entry of this name.
             e.push_back({"big.bin", QByteArray((64 << 20) + 1, '\0')});
             return MakeZip(e);
         },
         false,
         {}},
        {"oversize entry in a folder zip",
         [](auto e) {
             // The same size inside a folder zip refuses that folder alone. The good e.ini ahead
             // of it is not taken either, since a folder is never half replaced.
             e[4].data =
                 MakeZip({{"e.ini", "new e"}, {"big.bin", QByteArray((64 << 20) + 1, '\0')}});
             return MakeZip(e);
         },
         true,
         [](Snapshot& s) {
             s.erase("pc/XVCPDeviceControlSettings/e.ini");
             s["pc/XVCPDeviceControlSettings/d.ini"] = "old d";
         }},
        {"damaged entry",
         [](auto e) {
             e[1].stored = true;
             e[1].data = "new catalogue with a unique text";
             QByteArray zip = MakeZip(e);
             // Both texts have 11 characters, so every offset and size in the zip still fits and
             // only the entry's checksum is wrong. Storing the entry uncompressed is what lets the
             // text be found here.
             zip.replace("unique text", "damaged txt");
             return zip;
         },
         false,
         {}},
        {"truncated package", [](auto e) { return Truncated(MakeZip(e)); }, false, {}},
        {"no zip", [](auto) { return QByteArray("[XV]\nDISABLE=1\n"); }, false, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        QDir(pc).removeRecursively();
        SetUp();
        host.log.clear();
        const QString package = Mail("hostile.xvs", c.package(GoodEntries()));
        const Snapshot before = TakeSnapshot(root.Path());
        Snapshot expected = c.taken ? Imported(before) : before;
        if (c.expect) c.expect(expected);
        EXPECT_EQ(Import(package), c.taken ? 1 : 0) << c.what;
        EXPECT_EQ(TakeSnapshot(root.Path()), expected) << c.what;
        // The snapshot ends at the root folder, so the folder above it needs its own look.
        EXPECT_EQ(QDir(root.Path() + "..").entryList({"escape.ini"}), QStringList()) << c.what;
        EXPECT_EQ(WorkFolders(), QStringList()) << c.what;
        // A refusal has to come before the first call on the host: no settings loaded, no dialog
        // hidden.
        if (!c.taken) {
            EXPECT_TRUE(host.log.isEmpty()) << c.what;
        }
    }
}

TEST_F(ImportTest, SettingsFolderIsReplacedWholeOrNotAtAll) {
    const QString zip = root.Write("mail/f.zip", MakeZip({{"n.ini", "n"}}));
    QFile::setPermissions(pc + "XVCPSettings", QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadGroup |
                                                   QFile::ExeGroup);
    EXPECT_EQ(xvui::UnzipToFolder(pc + "XVCPSettings/", zip), 1);
    // The old a.ini and sub/ are gone, so the zip's files replace the folder's contents and are
    // not merged into them.
    EXPECT_EQ(TakeSnapshot(pc + "XVCPSettings/"), (Snapshot{{"n.ini", "n"}}));
    // The new folder takes over the old one's permissions. The mask picks Qt's owner, group and
    // other bits and skips the separate current-user bits; 0x7050 is rwxr-x---, as set above.
    EXPECT_EQ(QFileInfo(pc + "XVCPSettings").permissions() & 0x7077, 0x7050);

    // A folder that did not exist is made; a link in its place is replaced, not followed.
    EXPECT_EQ(xvui::UnzipToFolder(pc + "New", zip), 1);
    EXPECT_EQ(TakeSnapshot(pc + "New/"), (Snapshot{{"n.ini", "n"}}));
    QFile::link(root.Path() + "outside", pc + "Linked");
    EXPECT_EQ(xvui::UnzipToFolder(pc + "Linked", zip), 1);
    EXPECT_FALSE(QFileInfo(pc + "Linked").isSymLink());
    // The link's target still holds its one file and has gained no n.ini.
    EXPECT_EQ(TakeSnapshot(root.Path() + "outside/"), (Snapshot{{"keep.ini", "keep"}}));

    // A file of that name, a zip that does not open: nothing changes.
    const Snapshot before = TakeSnapshot(root.Path());
    EXPECT_EQ(xvui::UnzipToFolder(pc + "XVDlg.ini.temp", zip), 0);
    // The folder holds n.ini from the first step by now, and a zip that cannot be opened must not
    // cost it that file.
    EXPECT_EQ(xvui::UnzipToFolder(pc + "XVCPSettings", root.Path() + "mail/none.zip"), 0);
    EXPECT_EQ(TakeSnapshot(root.Path()), before);
}

}  // namespace
