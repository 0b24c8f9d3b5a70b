/*
 * Exercises recursive folder deletion, message boxes and folder lookup against real temporary
 * folders, real symlinks and scripted prompt answers. Each test builds its own TempFolder, so
 * deletions and environment changes touch only disposable paths. Results are checked twice where
 * it matters: by the returned number and by what is left on disk or was recorded by the prompt
 * object.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "XVGCode.h"
#include "XVRes.h"
#include "answers.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace {

// The target need not exist, so this can also make dangling links. A failed ASSERT in here returns
// only from this helper, not from the test that called it.
void Link(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
}

}  // namespace

TEST(DeleteDirectory, DeletesTheTreeButNothingALinkPointsTo) {
    TempFolder dir;
    const QString outside = dir.Write("outside/keep.txt", "keep");
    dir.Write("work/a/b/c.txt", "x");
    dir.Write("work/d.txt", "y");
    Link(dir.Path() + "outside", dir.Path() + "work/a/to-folder");
    Link(outside, dir.Path() + "work/to-file");
    Link(dir.Path() + "nowhere", dir.Path() + "work/dangling");

    // A trailing backslash is accepted as a separator. The tree holds links to a folder, to a file
    // and to nothing, and all three must go for the result to be 1.
    EXPECT_EQ(DeleteDirectory(dir.Path() + "work\\"), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.Path() + "work"));
    EXPECT_EQ(TempFolder::ReadFile(outside), "keep");

    // A link given as the folder goes, what it points to stays.
    Link(dir.Path() + "outside", dir.Path() + "link");
    EXPECT_EQ(DeleteDirectory(dir.Path() + "link"), 1);
    EXPECT_FALSE(QFileInfo(dir.Path() + "link").isSymLink());
    EXPECT_EQ(TempFolder::ReadFile(outside), "keep");

    // A folder that is already gone counts as deleted, while the root, an empty path and a path
    // ending in ".." are refused with 0. Here "outside/.." would name the whole temporary folder.
    EXPECT_EQ(DeleteDirectory(dir.Path() + "missing"), 1);
    EXPECT_EQ(DeleteDirectory("/"), 0);
    EXPECT_EQ(DeleteDirectory(""), 0);
    EXPECT_EQ(DeleteDirectory(dir.Path() + "outside/.."), 0);
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST(XVGCode, MessageBoxesGoThroughTheSeam) {
    class Recorder : public prompt::AnsweredPrompts {
    public:
        Recorder() : AnsweredPrompts({"No", "Yes"}) {}
        int Message(const prompt::MessageRequest& r) override {
            // Recorded before it is answered, so the third request is kept although no answer is
            // left for it.
            requests.push_back(r);
            return AnsweredPrompts::Message(r);
        }
        std::vector<prompt::MessageRequest> requests;
    } recorder;
    prompt::ScopedPrompts scope(recorder);
    EXPECT_EQ(VXNMsg(24326, 24016, 0x23), prompt::kIdNo);
    EXPECT_EQ(VXNMsg("Can't find server.", nullptr, 0x30), prompt::kIdYes);
    EXPECT_EQ(VXNMsg(24318, 0, 52), prompt::kIdCancel);  // answers ran out
    ASSERT_EQ(recorder.requests.size(), 3u);
    EXPECT_EQ(recorder.requests[0].text, QString::fromUtf16(LoadStringDLLW(24326)));
    EXPECT_EQ(recorder.requests[0].caption, QString::fromUtf16(LoadStringDLLW(24016)));
    EXPECT_EQ(recorder.requests[0].type, 0x23u);
    // A message given by number is keyed by that number in decimal.
    EXPECT_EQ(recorder.AskedSoFar()[0].key, "24326");
    EXPECT_EQ(recorder.requests[1].text, "Can't find server.");
    EXPECT_TRUE(recorder.requests[1].caption.isEmpty());
    EXPECT_TRUE(recorder.requests[2].caption.isEmpty());
}

TEST(XVGCode, DesktopFolderAndVersionAnswers) {
    TempFolder dir;
    ScopedEnv home("HOME", dir.Path().toUtf8().constData());
    ScopedEnv config("XDG_CONFIG_HOME", (dir.Path() + "config").toUtf8().constData());
    // Path() ends in a slash, so expanding $HOME gives a doubled slash; the expected path has one,
    // so the result must come back cleaned.
    dir.Write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/바탕 화면\"\n");
    EXPECT_EQ(GetSpecialFolderPath2000("Desktop"), dir.Path() + "바탕 화면");
    char16_t buffer[kPathUnits];
    EXPECT_EQ(GetSpecialFolderPath2000(buffer, "Fonts"), 0);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(CheckVersionIsNT(), 1);
    EXPECT_EQ(CheckVXUIVersionIsNT(), 1);
    EXPECT_EQ(CheckVer_Tarnwick(), 0);
}
