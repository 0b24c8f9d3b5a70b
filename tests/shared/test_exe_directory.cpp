#include <gtest/gtest.h>

#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "exe_directory.h"
#include "image_directory.h"
#include "self_copy.h"
#include "temp_folder.h"

namespace {

constexpr char kReportEnv[] = "VX_REPORT_EXE_DIRECTORY";

QString Text(const char16_t* s) {
    return QString::fromUtf16(s);
}

// In a copy run by RunCopyOfSelf: prints both results, the result code, and whether anything
// was written past the 260 units, then the image folder and its result code, then exits.
[[noreturn]] void ReportAndExit() {
    std::vector<char16_t> a(kMaxPathChars + 40, u'#'), b(kMaxPathChars + 40, u'#');
    std::vector<char16_t> image(kMaxPathChars + 40, u'#');
    GetExeDirectory(a.data());
    const int ret = CopyExeDirectory(b.data());
    const int imageRet = GetImageDirectory(image.data());
    bool intact = true;
    for (std::size_t i = kMaxPathChars; i < a.size(); ++i)
        intact = intact && a[i] == u'#' && b[i] == u'#' && image[i] == u'#';
    std::printf("%s\n%s\n%d\n%d\n%s\n%d\n", Text(a.data()).toUtf8().constData(),
                Text(b.data()).toUtf8().constData(), ret, intact ? 1 : 0,
                Text(image.data()).toUtf8().constData(), imageRet);
    std::fflush(stdout);
    std::_Exit(0);
}

[[maybe_unused]] const bool kReporting =
    std::getenv(kReportEnv) != nullptr && (ReportAndExit(), true);

}  // namespace

TEST(ExeDirectory, GivesThisProgramsFolderWithSeparator) {
    const QString expected = QFileInfo("/proc/self/exe").canonicalPath() + '/';
    char16_t buf[kMaxPathChars];
    GetExeDirectory(buf);
    EXPECT_EQ(Text(buf), expected);
    char16_t copy[kMaxPathChars];
    EXPECT_EQ(CopyExeDirectory(copy), 1);
    EXPECT_EQ(Text(copy), expected);
}

TEST(ExeDirectory, ImageFolderIsTheProgramFolderWithImage) {
    char16_t buf[kMaxPathChars];
    EXPECT_EQ(GetImageDirectory(buf), 1);
    EXPECT_EQ(Text(buf), QFileInfo("/proc/self/exe").canonicalPath() + "/Image/");
}

TEST(ExeDirectory, FolderThatDoesNotFitGivesEmptyText) {
    // The folder text with its '/' needs `length + 1` units; 259 is the most that fits. The image
    // folder needs six more.
    const struct {
        qsizetype length;
        QChar fill;
        bool fits;
        bool imageFits;
    } cases[] = {{252, 'a', true, true},
                 {253, 'a', true, false},
                 {258, 'a', true, false},
                 {259, 'a', false, false},
                 {258, QChar(0xD55C), true, false},
                 {252, QChar(0xD55C), true, true}};
    for (const auto& c : cases) {
        TempFolder dir;
        // A temporary folder this long leaves too little room below it to build the cases.
        if (QFileInfo(dir.Path()).canonicalFilePath().size() > 200)
            GTEST_SKIP() << "TMPDIR too long for folders of about 260 units";
        const QString folder = MakeFolderOfLength(dir.Path(), c.length, c.fill);
        ASSERT_EQ(folder.size(), c.length);
        // Units count, not bytes: a case of Korean text must be past the limit in UTF-8.
        if (c.fill != u'a') {
            ASSERT_GT(folder.toUtf8().size(), qsizetype(kMaxPathChars));
        }
        const QList<QByteArray> out = RunCopyOfSelf(folder, kReportEnv).split('\n');
        ASSERT_EQ(out.size(), 7) << c.length;
        const QString expected = c.fits ? folder + '/' : QString();
        EXPECT_EQ(QString::fromUtf8(out[0]), expected) << c.length;
        EXPECT_EQ(QString::fromUtf8(out[1]), expected) << c.length;
        EXPECT_EQ(out[2], "1");
        EXPECT_EQ(out[3], "1") << "wrote past the buffer";
        EXPECT_EQ(QString::fromUtf8(out[4]), c.imageFits ? folder + "/Image/" : QString())
            << c.length;
        EXPECT_EQ(out[5], "1");
    }
}
