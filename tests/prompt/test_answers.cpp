/*
 * Plays scripted answer lines to prompts and checks what each prompt returns and under which key
 * it is recorded; a last test turns framework filter strings into Qt name filters. Lines are used
 * up front to back, one for each prompt whatever its kind, so the order of the calls decides which
 * answer a prompt gets. ScopedPrompts puts a test's own object behind prompt::Current() for the
 * length of a scope. The application title is shared state that the test setting it has to clear.
 */
#include <gtest/gtest.h>

#include "answers.h"
#include "file_filter.h"
#include "scoped_env.h"
#include "temp_folder.h"

using prompt::AnsweredPrompts;

TEST(Answers, EachPromptTakesTheNextLineAndAMisfitCancels) {
    AnsweredPrompts answers({"Yes", "no", "text:s3cret", "path:/tmp/a b.xvs", "OK",
                             "text:", "path:/x", "Cancel", "Maybe"});
    EXPECT_EQ(answers.Message({.text = "Save?", .caption = "Close"}), prompt::kIdYes);
    // The answer "no" is in lower case and still presses No.
    EXPECT_EQ(answers.Message({.text = "Save?", .key = "24326"}), prompt::kIdNo);
    EXPECT_EQ(answers.Password({.key = "admin-password"}), QString("s3cret"));
    EXPECT_EQ(answers.SaveFile({.title = "Export"}), QString("/tmp/a b.xvs"));
    // A line of the wrong kind is taken and cancels.
    EXPECT_EQ(answers.Text({.title = "Name"}), std::nullopt);
    EXPECT_EQ(answers.Text({.title = "Name"}), QString(""));  // "text:" is an empty text
    EXPECT_EQ(answers.Password({}), std::nullopt);            // a path is no password
    EXPECT_EQ(answers.OpenFile({}), std::nullopt);
    EXPECT_EQ(answers.Message({.text = "x"}), prompt::kIdCancel);  // not a button
    EXPECT_EQ(answers.Remaining(), 0);
    // Run out: Cancel.
    EXPECT_EQ(answers.Message({.text = "x", .type = prompt::kMbYesNo}), prompt::kIdCancel);
    EXPECT_EQ(answers.Password({}), std::nullopt);

    // Nine prompts used a line and two found none left; those two are recorded as well.
    ASSERT_EQ(answers.AskedSoFar().size(), 11u);
    const AnsweredPrompts::Asked& first = answers.AskedSoFar()[0];
    EXPECT_EQ(first.kind, "message");
    EXPECT_EQ(first.key, "Close");
    // A key that is given wins over the text; the first prompt, without one, went under its
    // caption.
    EXPECT_EQ(answers.AskedSoFar()[1].key, "24326");
    EXPECT_EQ(answers.AskedSoFar()[2].kind, "password");
    EXPECT_EQ(answers.AskedSoFar()[2].key, "admin-password");
    EXPECT_EQ(answers.AskedSoFar()[3].kind, "save");
    EXPECT_EQ(answers.AskedSoFar()[3].key, "Export");
    EXPECT_EQ(answers.AskedSoFar()[8].key, "x");  // no caption: the text's first line
}

TEST(Answers, AFileGivesOneAnswerALine) {
    TempFolder dir;
    // The line end may be CR LF or LF, and neither belongs to the answer. The space at the end of
    // the second line does, the empty line counts as an answer, and the last line needs no line
    // end.
    const QString file = dir.Write("answers", "OK\r\ntext:비밀 번호 \npath:/p\n\nYes");
    EXPECT_EQ(AnsweredPrompts::ReadAnswerFile(file),
              QStringList({"OK", "text:비밀 번호 ", "path:/p", "", "Yes"}));
    // A line end at the end of the file adds no empty answer.
    EXPECT_EQ(AnsweredPrompts::ReadAnswerFile(dir.Write("one", "No\n")), QStringList({"No"}));
    EXPECT_TRUE(AnsweredPrompts::ReadAnswerFile(dir.Path() + "missing").isEmpty());
}

TEST(Answers, ATestsOwnPromptsComeBeforeTheAnswerFile) {
    TempFolder dir;
    ScopedEnv env("PCVESTRA_ANSWERS", dir.Write("answers", "Yes\n").toUtf8().constData());
    AnsweredPrompts mine({"No"});
    {
        prompt::ScopedPrompts scope(mine);
        EXPECT_EQ(prompt::Current().Message({.text = "q"}), prompt::kIdNo);
    }
    // Outside the scope the file answers; then it has run out.
    EXPECT_EQ(prompt::Current().Message({.text = "q"}), prompt::kIdYes);
    // The file's single line was used by the call before: a new call to Current() does not start
    // the file again.
    EXPECT_EQ(prompt::Current().Message({.text = "q"}), prompt::kIdCancel);
}

// A box without a caption takes the application title while one is set, under the key it had
// without it; a caption of its own stays.
TEST(Answers, TheApplicationTitleCaptionsBoxesThatNameNone) {
    struct Recording : AnsweredPrompts {
        using AnsweredPrompts::AnsweredPrompts;
        // Notes the caption as it arrives, which shows that the title is filled in before the
        // request reaches the prompts object.
        int Message(const prompt::MessageRequest& r) override {
            captions << r.caption;
            return AnsweredPrompts::Message(r);
        }
        QStringList captions;
    } answers(QStringList{});
    prompt::ScopedPrompts scope(answers);
    prompt::SetApplicationTitle("Title");
    prompt::Current().Message({.text = "first line\nsecond"});
    prompt::Current().Message({.text = "q", .caption = "Own"});
    prompt::Current().Message(prompt::RangeMessage(1, 15, "range"));
    // Clearing the title gives the last box an empty caption and keeps the title out of later
    // tests.
    prompt::SetApplicationTitle({});
    prompt::Current().Message({.text = "q"});
    EXPECT_EQ(answers.captions, QStringList({"Title", "Own", "Title", ""}));
    QStringList keys;
    for (const auto& a : answers.AskedSoFar()) keys << a.key;
    // Keys ignore the title: the first box arrived with the caption "Title" but is kept under its
    // text up to the line break.
    EXPECT_EQ(keys, QStringList({"first line", "Own", "range", "q"}));
    EXPECT_EQ(answers.AskedSoFar()[2].text,
              QString::fromUtf8("1에서 15 사이의 정수를 입력하십시오."));
}

TEST(FileFilter, FrameworkFiltersBecomeQtNameFilters) {
    // The input is pairs of label and patterns parted by bars. Semicolons become spaces, "*.*"
    // becomes "*", and an empty pattern ends the list, so the Text pair after it is not reached.
    const struct {
        const char* in;
        QStringList out;
    } cases[] = {
        {"Packages (*.xvs)|*.xvs|All files (*.*)|*.*||", {"Packages (*.xvs)", "All files (*)"}},
        {"Pictures|*.bmp;*.png|", {"Pictures (*.bmp *.png)"}},
        {"설정 파일 (*.xvs)|*.xvs||", {"설정 파일 (*.xvs)"}},
        {"No patterns||Text|*.txt||", {}},
        {"Bad|", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(prompt::QtNameFilters(c.in), c.out) << c.in;
}
