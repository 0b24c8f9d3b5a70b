// The zip layer: archives written here are standard zips; extraction takes plain names only and
// stops at its limits.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "package_fixture.h"
#include "packages/zip_archive.h"
#include "unique_fd.h"

namespace {

// Creates the folder with its parents, then opens it as a directory descriptor, because extraction
// is given a descriptor and not a path. The returned object owns the descriptor, so callers keep
// it in a variable for as long as they use Get().
platform::UniqueFd OpenFolder(const QString& path) {
    QDir().mkpath(path);
    return platform::UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY));
}

TEST(ZipArchive, WrittenArchiveIsListedAndExtractedByTheSystemUnzip) {
    TempFolder dir;
    const QString a = dir.Write("a.ini", "alpha");
    const QString b = dir.Write("b.bin", QByteArray(100000, 'x'));
    const QString korean = dir.Write(QString::fromUtf8("설정.ini"), "k");
    const QString zipPath = dir.Path() + "out.zip";
    {
        // The writer has a block of its own, so it is closed and destroyed before unzip reads the
        // file.
        xvui::ZipWriter zip(zipPath);
        ASSERT_TRUE(zip.Valid());
        EXPECT_TRUE(zip.AddFile(a, "first.ini"));
        EXPECT_TRUE(zip.AddFile(b, "second.bin"));
        EXPECT_TRUE(zip.AddFile(korean, QString::fromUtf8("설정.ini")));
        // A missing file and a folder are refused, yet Close() still succeeds and the listing
        // below shows the three good entries: a refused add does not spoil the archive.
        EXPECT_FALSE(zip.AddFile(dir.Path() + "missing", "missing"));
        EXPECT_FALSE(zip.AddFile(dir.Path(), "folder"));
        EXPECT_TRUE(zip.Close());
    }
    // Starts at -1, so the check for 0 passes only when UnzipList has stored an exit code.
    int code = -1;
    EXPECT_EQ(UnzipList(zipPath, &code),
              (QStringList{"first.ini", "second.bin", QString::fromUtf8("설정.ini")}));
    EXPECT_EQ(code, 0);

    QProcess p;
    // With -p unzip writes the bare content and no names, so the output can be compared byte for
    // byte.
    p.start("unzip", {"-p", zipPath, "second.bin"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.readAllStandardOutput(), QByteArray(100000, 'x'));
    // With -t unzip reads the entries and checks them against their stored checksums; the exit
    // code tells the result.
    p.start("unzip", {"-tq", zipPath});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
}

TEST(ZipArchive, NoArchiveCanBeCreatedInAMissingFolder) {
    TempFolder dir;
    xvui::ZipWriter zip(dir.Path() + "none/out.zip");
    EXPECT_FALSE(zip.Valid());
    // The file to add does exist, so this refusal comes from the writer's failed opening and not
    // from the source file.
    EXPECT_FALSE(zip.AddFile(dir.Write("a", "a"), "a"));
    EXPECT_FALSE(zip.Close());
    // The first failure is kept, with the archive's path and the system's reason.
    EXPECT_EQ(zip.Error(),
              dir.Path() + "none/out.zip: " + QString::fromLocal8Bit(std::strerror(ENOENT)));
}

TEST(ZipArchive, OnlyPlainFileNamesCount) {
    // Dots are refused only when they make up the whole name, "." or "..": "..a", "a.." and
    // ".hidden" are ordinary file names.
    for (const char* name : {"XV.dat", "a b.ini", "..a", "a..", ".hidden"}) {
        EXPECT_TRUE(xvui::IsPlainEntryName(name)) << name;
    }
    // Slash, backslash and colon are refused wherever they stand, so "C:a" fails without any
    // separator and "dir/" fails for its last character.
    for (const char* name : {"", ".", "..", "../a", "a/b", "/etc/passwd", "a\\b", "..\\a", "C:a",
                             "C:\\a", "a:b", "dir/"}) {
        EXPECT_FALSE(xvui::IsPlainEntryName(name)) << name;
    }
    // 255 is the longest name that common Linux file systems take, so 256 is the first length
    // refused.
    EXPECT_TRUE(xvui::IsPlainEntryName(QByteArray(255, 'a')));
    EXPECT_FALSE(xvui::IsPlainEntryName(QByteArray(256, 'a')));
}

TEST(ZipArchive, ExtractionSkipsFoldersLinksAndPathsAndReplacesDuplicates) {
    TempFolder dir;
    const QString zipPath = dir.Write("in.zip", MakeZip({{"ok.ini", "one"},
                                                         {"../up.ini", "x"},
                                                         {"sub/in.ini", "x"},
                                                         {"sub/", ""},
                                                         {"link", "/etc/passwd", true},
                                                         {"ok.ini", "two"}}));
    const auto out = OpenFolder(dir.Path() + "out");
    xvui::ZipReader zip(zipPath);
    ASSERT_TRUE(zip.Valid());
    // Count() gives the raw number of entries, with the duplicate and the ones that extraction
    // will skip.
    EXPECT_EQ(zip.Count(), 6);
    const xvui::ExtractResult r = zip.ExtractPlainEntries(out.Get());
    // Skipping does not make the result incomplete. The two "ok.ini" entries both count as
    // written, though the second replaces the first and one file remains; the folder, the link and
    // the two names with a path make the four skipped.
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(r.skipped, 4);
    EXPECT_EQ(TakeSnapshot(dir.Path() + "out/"), (Snapshot{{"ok.ini", "two"}}));
    // "../up.ini" would have landed here, in the parent of the extraction folder.
    EXPECT_FALSE(QFile::exists(dir.Path() + "up.ini"));
}

TEST(ZipArchive, LimitsStopExtractionAndLeaveNoPartOfTheEntryThatBrokeThem) {
    TempFolder dir;
    const QString zipPath = dir.Write("in.zip", MakeZip({{"a", QByteArray(1000, 'a')},
                                                         {"big", QByteArray(5000, 'b')},
                                                         {"c", QByteArray(1000, 'c')},
                                                         {"d", QByteArray(1000, 'd')}}));
    // The limits stand in the order bytes per entry, bytes in all, number of entries. With 4096
    // per entry only "big" (5000) is left out, and "c" and "d" still follow. With 2500 in all, "a"
    // brings the sum to 1000 and "big" would make it 6000, which ends the extraction: "c" is not
    // written although it would fit. Four entries against a limit of three write nothing, not even
    // the first.
    struct Case {
        const char* what;
        xvui::ExtractLimits limits;
        Snapshot left;
    } cases[] = {
        {"entry",
         {4096, 1 << 20, 100},
         {{"a", QByteArray(1000, 'a')},
          {"c", QByteArray(1000, 'c')},
          {"d", QByteArray(1000, 'd')}}},
        {"total", {1 << 20, 2500, 100}, {{"a", QByteArray(1000, 'a')}}},
        {"entries", {1 << 20, 1 << 20, 3}, {}},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so files left by one limit are not taken for the result of
        // the next.
        TempFolder out;
        const platform::UniqueFd fd(
            ::open(QFile::encodeName(out.Path()).constData(), O_RDONLY | O_DIRECTORY));
        xvui::ZipReader zip(zipPath);
        EXPECT_FALSE(zip.ExtractPlainEntries(fd.Get(), c.limits).complete) << c.what;
        EXPECT_EQ(TakeSnapshot(out.Path()), c.left) << c.what;
    }
}

// The limits a package is extracted with, to the byte: an entry of 64 MiB, 256 MiB in all and
// 4096 entries extract whole; one byte or one entry more is refused. Zeros compress to little,
// so only the extracted files take room, one case at a time.
TEST(ZipArchive, PackageLimitsHoldToTheByte) {
    const QByteArray mib64(std::int64_t(64) << 20, '\0');
    // Builds n entries named "0" to n-1 with the same data; these names are the keys expected in
    // the cases' lists of files.
    const auto entries = [](int n, const QByteArray& data) {
        std::vector<RawEntry> list;
        for (int i = 0; i < n; ++i) list.push_back({QByteArray::number(i), data});
        return list;
    };
    // Four times 64 MiB fills the total exactly, so the fifth entry goes over it with a single
    // byte while it is far below the limit for one entry.
    std::vector<RawEntry> pastTotal = entries(4, mib64);
    pastTotal.push_back({"last", "x"});
    const struct {
        const char* what;
        std::vector<RawEntry> zip;
        bool complete;
        std::map<QString, qint64> left;  // file name -> size
    } cases[] = {
        {"four entries of 64 MiB, 256 MiB in all",
         entries(4, mib64),
         true,
         {{"0", mib64.size()}, {"1", mib64.size()}, {"2", mib64.size()}, {"3", mib64.size()}}},
        {"an entry of 64 MiB and one byte", entries(1, mib64 + 'x'), false, {}},
        {"256 MiB and one byte in all",
         pastTotal,
         false,
         {{"0", mib64.size()}, {"1", mib64.size()}, {"2", mib64.size()}, {"3", mib64.size()}}},
        {"4096 entries", entries(4096, "x"), true, {}},
        {"4097 entries", entries(4097, "x"), false, {}},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        const QString zipPath = dir.Write("in.zip", MakeZip(c.zip));
        const auto out = OpenFolder(dir.Path() + "out");
        xvui::ZipReader zip(zipPath);
        ASSERT_TRUE(zip.Valid()) << c.what;
        // No limits are passed, so the default ones are what this test measures.
        EXPECT_EQ(zip.ExtractPlainEntries(out.Get()).complete, c.complete) << c.what;
        const QFileInfoList files = QDir(dir.Path() + "out").entryInfoList(QDir::Files);
        // For the two big counts the number of files is compared and the case's own list stays
        // unused: 4096 files for the archive that fits, none for the one with an entry too many.
        if (c.zip.size() >= 4096) {
            EXPECT_EQ(files.size(), c.complete ? qsizetype(c.zip.size()) : 0) << c.what;
            continue;
        }
        std::map<QString, qint64> left;
        for (const QFileInfo& f : files) left[f.fileName()] = f.size();
        EXPECT_EQ(left, c.left) << c.what;
    }
}

TEST(ZipArchive, DamagedTruncatedAndForeignFilesAreRefused) {
    TempFolder dir;
    QByteArray damaged = MakeZip({{"a.ini", "the original text", false, true}});
    // The replacement works on the finished archive, so the text has to stand there uncompressed.
    // Both words have eight letters, which keeps the sizes and offsets right and leaves the
    // content's checksum as the thing that no longer fits.
    damaged.replace("original", "modified");
    QByteArray whole = MakeZip({{"a.ini", QByteArray(5000, 'a')}, {"b.ini", "b"}});

    const QString damagedPath = dir.Write("damaged.zip", damaged);
    const auto out = OpenFolder(dir.Path() + "out");
    xvui::ZipReader zip(damagedPath);
    // The archive still opens, since its structure is whole; the damage shows when the entry is
    // extracted, and no file of it stays behind.
    ASSERT_TRUE(zip.Valid());
    EXPECT_FALSE(zip.ExtractPlainEntries(out.Get()).complete);
    EXPECT_TRUE(TakeSnapshot(dir.Path() + "out/").empty());

    // A zip is found through the record at its very end, which both cuts remove; the other two are
    // a settings text and an empty file.
    for (const QByteArray& bytes : {whole.left(whole.size() / 2), whole.left(whole.size() - 30),
                                    QByteArray("[SECTION]\nKEY=1\n"), QByteArray()}) {
        EXPECT_FALSE(xvui::ZipReader(dir.Write("bad.zip", bytes)).Valid());
    }
    EXPECT_FALSE(xvui::ZipReader(dir.Path() + "missing.zip").Valid());

    // An archive without entries is one.
    const QString empty = dir.Write("empty.zip", MakeZip({}));
    xvui::ZipReader none(empty);
    EXPECT_TRUE(none.Valid());
    EXPECT_EQ(none.Count(), 0);
    EXPECT_TRUE(none.ExtractPlainEntries(out.Get()).complete);
    // A single byte after the end of a good archive is enough for a refusal.
    EXPECT_FALSE(xvui::ZipReader(dir.Write("bad.zip", MakeZip({}) + "x")).Valid());
}

}  // namespace
