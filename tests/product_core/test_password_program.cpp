// The password prompts of a real program answered through PCVESTRA_ANSWERS: the answers are
// typed in, never granted.
#include <gtest/gtest.h>

#include "product_fixture.h"

TEST(PasswordProgram, AnsweredPromptsAreStillChecked) {
    ProgramFolder folder;
    // First use: choose and confirm.
    PeerRun run = folder.Run({"check-password"}, {"text:s3cret!", "text:s3cret!"});
    EXPECT_EQ(run.out, "result 1\n");
    EXPECT_EQ(
        run.err,
        "prompt: password settings-password-new\nprompt: password settings-password-confirm\n");
    EXPECT_EQ(TempFolder::ModeOf(folder.Path() + "XVSettings.pw"), 0600u);

    run = folder.Run({"check-password"}, {"text:guess"});
    EXPECT_EQ(run.out, "result 0\n");
    // The message box also says its text, so a run's log reads as the user would see it.
    EXPECT_TRUE(run.err.startsWith(
        "prompt: password settings-password\nprompt: message password-wrong\nprompt text: "))
        << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 3) << run.err.toStdString();

    run = folder.Run({"check-password"}, {"text:s3cret!"});
    EXPECT_EQ(run.out, "result 1\n");
    EXPECT_FALSE(run.err.contains("s3cret")) << "a password went to stderr";

    // Answers that run out cancel.
    EXPECT_EQ(folder.Run({"check-password"}, {"OK"}).out, "result 0\n");

    // The stored password is what the information calls read and write.
    EXPECT_EQ(folder.Run({"read-env"}).out, "result 1 s3cret!\n");
    EXPECT_EQ(folder.Run({"write-env", "changed"}).out, "result 1\n");
    EXPECT_EQ(folder.Run({"write-env", ""}).out, "result 0\n");
    EXPECT_EQ(folder.Run({"write-env", QString(21, 'x')}).out, "result 0\n");
    EXPECT_EQ(folder.Run({"read-env"}).out, "result 1 changed\n");
    EXPECT_EQ(TempFolder::ModeOf(folder.Path() + "XVSettings.pw"), 0600u);
}

TEST(PasswordProgram, TheAdministratorsPasswordLivesInTheServerFolder) {
    ProgramFolder folder;
    folder.Dir().Write("XVGCode.ini", "[FOLDERS]\nSERVER=1\nVXSERVER=server\n");
    QDir().mkpath(folder.Path() + "server");
    EXPECT_EQ(folder.Run({"check-admin"}, {"text:Adm1n", "text:Adm1n"}).out, "result 1\n");
    EXPECT_EQ(TempFolder::ModeOf(folder.Path() + "server/XVAdmin.pw"), 0600u);
    const PeerRun run = folder.Run({"check-admin"}, {"text:Adm1n"});
    EXPECT_EQ(run.out, "result 1\n");
    EXPECT_EQ(run.err, "prompt: password admin-password\n");
    EXPECT_EQ(folder.Run({"check-admin"}, {"text:adm1n"}).out, "result 0\n");
    EXPECT_EQ(folder.Run({"check-admin"}, {"Yes"}).out, "result 0\n");
}
