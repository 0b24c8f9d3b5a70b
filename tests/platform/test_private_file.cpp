/*
 * Checks that WritePrivateFile replaces a file's content with mode 0600 and that a failed write
 * returns false and leaves no temporary file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>

#include "private_file.h"
#include "temp_folder.h"

TEST(PrivateFile, OnlyTheOwnerMayReadItWhateverTheUmask) {
    TempFolder dir;
    // A umask of 0 masks nothing, so the 0600 expected below cannot come from it; nor may the old
    // file's 0644 carry over.
    const mode_t old = ::umask(0);
    const QString path = dir.Write("secret", "old");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    EXPECT_TRUE(platform::WritePrivateFile(path, "new content"));
    ::umask(old);
    EXPECT_EQ(TempFolder::ModeOf(path), 0600u);
    EXPECT_EQ(TempFolder::ReadFile(path), "new content");
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no leftovers
}

TEST(PrivateFile, FailureLeavesNothingBehind) {
    TempFolder dir;
    EXPECT_FALSE(platform::WritePrivateFile(dir.Path() + "missing/secret", "x"));
    // A folder in the way of the name: the rename fails and the temporary file goes.
    QDir().mkpath(dir.Path() + "taken/inner");
    EXPECT_FALSE(platform::WritePrivateFile(dir.Path() + "taken", "x"));
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}
