// Writing packages: the five entries in order, folder zips of the files directly in a folder,
// and an old package replaced only by a complete new one.

#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#include "answers.h"
#include "file_size_limit.h"
#include "package_fixture.h"
#include "packages/settings_package.h"
#include "packages/zip_archive.h"

namespace {

const QStringList kEntries = {"XV.dat", "XVDlg.ini", "ExcptLst.ini", "XVCPSettings_zip.zip",
                              "XVCPDeviceControlSettings_zip.zip"};

// The entries of a zip held inside a package.
QStringList InnerList(const QString& package, const QString& entry) {
    TempFolder dir;
    QProcess p;
    p.start("unzip", {"-p", package, entry});
    EXPECT_TRUE(p.waitForFinished(30000));
    const QString inner = dir.Write("inner.zip", p.readAllStandardOutput());
    xvui::ZipReader zip(inner);
    EXPECT_TRUE(zip.Valid()) << entry.toStdString();
    if (zip.Count() == 0) return {};
    return UnzipList(inner);
}

QByteArray Extract(const QString& package, const QString& entry) {
    QProcess p;
    p.start("unzip", {"-p", package, entry});
    EXPECT_TRUE(p.waitForFinished(30000));
    return p.readAllStandardOutput();
}

class ExportTest : public PackageTest {
protected:
    // Leftovers of a package write: the data file, the temporary package, work folders.
    QStringList Leftovers(const QString& package) const {
        QStringList out;
        for (const QString& f : {package + ".dat", package + ".temp"}) {
            if (QFile::exists(f)) out << f;
        }
        for (const QString& folder : {pc, root.Path()}) {
            out << QDir(folder).entryList({"XVPackage.*"}, QDir::AllEntries | QDir::Hidden);
        }
        return out;
    }
};

TEST_F(ExportTest, PackageCases) {
    struct Case {
        const char* what;
        std::function<void(PackageTest&)> prepare;
        QStringList settings, device;  // entries of the two folder zips
    } cases[] = {
        {"both folders", [](PackageTest&) {}, {"a.ini"}, {"d.ini"}},
        {"no device-control folder",
         [](PackageTest& t) { QDir(t.pc + "XVCPDeviceControlSettings").removeRecursively(); },
         {"a.ini"},
         {}},
        {"files, a link and a folder inside",
         [](PackageTest& t) {
             t.root.Write("pc/XVCPSettings/z.ini", "z");
             t.root.Write("pc/XVCPSettings/sub2/more.ini", "more");
             QFile::link(t.root.Path() + "outside/keep.ini", t.pc + "XVCPSettings/link.ini");
         },
         {"a.ini", "z.ini"},
         {"d.ini"}},
    };
    for (const Case& c : cases) {
        SetUp();
        c.prepare(*this);
        host.state = 1;
        host.delay = 9;
        const QString package = mail + "XV.xvs";
        QFile::remove(package);
        EXPECT_EQ(xvui::ExportSettingsPackage(host, package), 1) << c.what;
        int code = -1;
        EXPECT_EQ(UnzipList(package, &code), kEntries) << c.what;
        EXPECT_EQ(code, 0) << c.what;
        EXPECT_EQ(Extract(package, "XV.dat"), MakeDataFile(1, 9)) << c.what;
        EXPECT_EQ(Extract(package, "XVDlg.ini"), "old catalogue");
        EXPECT_EQ(Extract(package, "ExcptLst.ini"), "old list");
        EXPECT_EQ(InnerList(package, "XVCPSettings_zip.zip"), c.settings) << c.what;
        EXPECT_EQ(InnerList(package, "XVCPDeviceControlSettings_zip.zip"), c.device) << c.what;
        EXPECT_EQ(Leftovers(package), QStringList()) << c.what;
    }
}

TEST_F(ExportTest, MissingSourcesLeaveTheirEntriesOut) {
    QFile::remove(pc + "XVDlg.ini.temp");
    QDir(pc + "Except").removeRecursively();
    const QString package = mail + "XV.xvs";
    EXPECT_EQ(xvui::ExportSettingsPackage(host, package), 1);
    EXPECT_EQ(UnzipList(package),
              (QStringList{"XV.dat", "XVCPSettings_zip.zip", "XVCPDeviceControlSettings_zip.zip"}));
}

TEST_F(ExportTest, AnOldPackageIsReplacedOnlyByACompleteNewOneAndAFailureIsTold) {
    const QString package = Mail("XV.xvs", "old package");
    const Snapshot before = TakeSnapshot(root.Path());

    // The settings could not be saved: the failure is shown and nothing is written.
    host.failSave = true;
    prompt::AnsweredPrompts answers({"OK"});
    {
        prompt::ScopedPrompts scope(answers);
        EXPECT_EQ(xvui::ExportSettingsPackage(host, package), 0);
    }
    ASSERT_EQ(answers.AskedSoFar().size(), 1u);
    EXPECT_TRUE(answers.AskedSoFar()[0].key.startsWith(QString::fromUtf8("환경설정정보의 저장에")));
    EXPECT_EQ(TakeSnapshot(root.Path()), before);

    // A package that cannot be written is told once, with its path and the system's reason
    // (naming the file that failed), and the old one stays.
    const auto exportTold = [&](const QString& reason) {
        prompt::AnsweredPrompts told({"OK"});
        prompt::ScopedPrompts scope(told);
        EXPECT_EQ(xvui::ExportSettingsPackage(host, package), 0);
        ASSERT_EQ(told.AskedSoFar().size(), 1u);
        EXPECT_EQ(told.AskedSoFar()[0].key, "1113");
        const QString text = told.AskedSoFar()[0].text;
        EXPECT_TRUE(text.startsWith(QString::fromUtf8("설정을 파일에 저장하지 못했습니다.\n") +
                                    package + "\n"))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(reason)) << text.toStdString();
        EXPECT_EQ(TempFolder::ReadFile(package), "old package");
    };
    // Its temporary name is taken by a folder.
    QDir().mkpath(package + ".temp");
    host.failSave = false;
    exportTold(package + ".temp: " + QString::fromLocal8Bit(std::strerror(EISDIR)));
    EXPECT_EQ(QDir(package + ".temp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
    QDir(package + ".temp").removeRecursively();
    EXPECT_EQ(TakeSnapshot(root.Path()), before);

    // A settings folder's zip cannot be written whole (files may not grow past 128 KiB, and the
    // folder holds more than that of incompressible data): a package without that folder would
    // pass for complete, so the old one stays.
    QByteArray noise(256 * 1024, '\0');
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    root.Write("pc/XVCPSettings/noise.bin", noise);
    {
        const ScopedFileSizeLimit limit(128 * 1024);
        ASSERT_TRUE(limit.Active());
        // Told by the settings folder, not by the work folder's zip that is gone by then.
        exportTold("\n" + pc + "XVCPSettings: " + QString::fromLocal8Bit(std::strerror(EFBIG)));
    }
    EXPECT_EQ(Leftovers(package), QStringList());
    QFile::remove(pc + "XVCPSettings/noise.bin");

    EXPECT_EQ(xvui::ExportSettingsPackage(host, package), 1);
    EXPECT_EQ(UnzipList(package), kEntries);
    EXPECT_EQ(Leftovers(package), QStringList());
}

TEST_F(ExportTest, WorkFolderIsFreshAndItsRemovalFollowsNoLink) {
    QStringList paths;
    {
        xvui::WorkFolder a(pc), b(pc);
        ASSERT_TRUE(a.Valid() && b.Valid());
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_TRUE(a.Path().startsWith(pc) && a.Path().endsWith('/'));
        EXPECT_EQ(QFileInfo(a.Path()).permissions() & 0x0077, 0);
        // A link inside points out of it: only the link goes.
        QFile::link(root.Path() + "outside", a.Path() + "out");
        QFile::link(root.Path() + "outside/keep.ini", a.Path() + "keep");
        root.Write(a.Path().mid(root.Path().size()) + "file", "x");
        paths << a.Path() << b.Path();
    }
    for (const QString& p : paths) EXPECT_FALSE(QFileInfo::exists(p));
    EXPECT_EQ(root.Read("outside/keep.ini"), "keep");
    EXPECT_FALSE(xvui::WorkFolder(root.Path() + "missing").Valid());
}

}  // namespace
