#pragma once
// A client PC's folders in a temporary folder (product and program folder in one, a folder
// beside it that nothing may touch), a settings host that keeps its state in data files, and
// zip archives made entry by entry, hostile ones included.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <cstdint>
#include <map>

#include "XVData.h"
#include "settings_host.h"
#include "temp_folder.h"

// One entry of a zip made here: a regular file, or a symbolic link whose data is its target.
struct RawEntry {
    QByteArray name;
    QByteArray data;
    bool symlink = false;
    bool stored = false;  // not compressed, so that a test can find and damage the bytes
};

inline QByteArray MakeZip(const std::vector<RawEntry>& entries) {
    TempFolder scratch;
    const QString path = scratch.Path() + "made.zip";
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    if (!zip) return {};
    for (const RawEntry& e : entries) {
        zip_fileinfo info{};
        info.external_fa =
            e.symlink ? (uLong(S_IFLNK | 0777) << 16) : (uLong(S_IFREG | 0644) << 16);
        EXPECT_EQ(
            zipOpenNewFileInZip4_64(zip, e.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    e.stored ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                    8, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0, 0),
            ZIP_OK);
        EXPECT_EQ(zipWriteInFileInZip(zip, e.data.constData(), unsigned(e.data.size())), ZIP_OK);
        EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    return TempFolder::ReadFile(path);
}

// A data file with the protection state (item 1) and the reboot wait time (item 51).
inline QByteArray MakeDataFile(int state, int delay) {
    TempFolder scratch;
    const QString path = scratch.Path() + "XV.dat";
    EXPECT_NE(OpenXVData(path, OPEN_CREATE), 0);
    const std::int32_t s = state, d = delay;
    SetXVData(1, 0, 4, &s);
    SetXVData(51, 0, 4, &d);
    EXPECT_NE(CloseXVData(), 0);
    return TempFolder::ReadFile(path);
}

// What `unzip -Z1` lists, in order; the exit code in *code.
inline QStringList UnzipList(const QString& zip, int* code = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start("unzip", {"-Z1", zip});
    EXPECT_TRUE(p.waitForFinished(30000));
    if (code) *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Every file, folder and link below a folder: relative path -> content ("<dir>", "-> target").
using Snapshot = std::map<QString, QByteArray>;
inline Snapshot TakeSnapshot(const QString& root) {
    Snapshot s;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = path.mid(root.size());
        if (info.isSymLink()) {
            s[rel] = "-> " + QFile::encodeName(info.symLinkTarget());
        } else if (info.isDir()) {
            s[rel] = "<dir>";
        } else {
            s[rel] = TempFolder::ReadFile(path);
        }
    }
    return s;
}

// The settings window as the package commands see it: the pages' settings are the protection
// state and the reboot wait time, kept in data files through the data library.
class FakeHost : public xvui::SettingsHost {
public:
    explicit FakeHost(QString folder) : m_folder(std::move(folder)) {}

    xvui::PackageFolders Folders() const override { return {m_folder, m_folder, m_folder}; }
    bool ServerMode() const override { return serverMode; }
    int SaveSettingsTo(const QString& path) override {
        log << "save " + path.mid(path.lastIndexOf('/') + 1);
        if (failSave || !OpenXVData(path, OPEN_CREATE)) return 0;
        const std::int32_t s = state, d = delay;
        SetXVData(1, 0, 4, &s);
        SetXVData(51, 0, 4, &d);
        return CloseXVData() != 0 ? 1 : 0;
    }
    int LoadSettingsFrom(const QString& path) override {
        log << "load";
        if (!OpenXVData(path, OPEN_READ)) return 0;
        std::int32_t s = 0, d = 0;
        GetXVData(1, 0, 1, 4, &s);
        GetXVData(51, 0, 1, 4, &d);
        CloseXVData();
        state = s;
        delay = d;
        return 1;
    }
    void SelectCategory(int c) override { log << QString("category %1").arg(c); }
    void SelectFunction(int f) override {
        // What the working copy says when the switches are set from it.
        log << QString("function %1: %2")
                   .arg(f)
                   .arg(QString::fromUtf8(TempFolder::ReadFile(m_folder + "XVDlg.ini.temp")));
    }
    void Repaint() override { log << "repaint"; }
    QString Password() const override { return password; }
    void SetPassword(const QString& p) override {
        log << "password";
        password = p;
    }
    int RebootDelay() const override { return delay; }
    void SetRebootDelay(int seconds) override { delay = seconds; }
    void LeaveWithoutApplying() override { log << "leave without applying"; }
    void ShowAbout() override { log << "about"; }

    QStringList log;
    int state = 0;
    int delay = 15;
    bool failSave = false;
    bool serverMode = false;
    QString password = "secret";

private:
    QString m_folder;
};

// root/pc/ is the client PC's product and program folder with old settings; root/outside/ must
// stay as it is; packages come from root/mail/.
class PackageTest : public ::testing::Test {
public:
    void SetUp() override {
        pc = root.Path() + "pc/";
        mail = root.Path() + "mail/";
        QDir().mkpath(mail);
        root.Write("pc/XVDlg.ini.temp", "old catalogue");
        root.Write("pc/Except/ExcptLst.ini", "old list");
        root.Write("pc/XVCPSettings/a.ini", "old a");
        root.Write("pc/XVCPSettings/sub/deep.ini", "old deep");
        root.Write("pc/XVCPDeviceControlSettings/d.ini", "old d");
        root.Write("outside/keep.ini", "keep");
    }

    // A package as another PC would send it: data file, catalogue, list and both folder zips.
    std::vector<RawEntry> GoodEntries() const {
        return {{"XV.dat", MakeDataFile(1, 7)},
                {"XVDlg.ini", "new catalogue"},
                {"ExcptLst.ini", "new list"},
                {"XVCPSettings_zip.zip", MakeZip({{"b.ini", "new b"}})},
                {"XVCPDeviceControlSettings_zip.zip", MakeZip({{"e.ini", "new e"}})}};
    }
    QString Mail(const QString& name, const QByteArray& content) const {
        return root.Write("mail/" + name, content);
    }
    // The files of a good import, from a snapshot taken before it.
    static Snapshot Imported(Snapshot s) {
        s["pc/XVDlg.ini.temp"] = "new catalogue";
        s["pc/Except/ExcptLst.ini"] = "new list";
        s.erase("pc/XVCPSettings/a.ini");
        s.erase("pc/XVCPSettings/sub");
        s.erase("pc/XVCPSettings/sub/deep.ini");
        s["pc/XVCPSettings/b.ini"] = "new b";
        s.erase("pc/XVCPDeviceControlSettings/d.ini");
        s["pc/XVCPDeviceControlSettings/e.ini"] = "new e";
        return s;
    }

    TempFolder root;
    QString pc, mail;
    FakeHost host{root.Path() + "pc/"};
};
