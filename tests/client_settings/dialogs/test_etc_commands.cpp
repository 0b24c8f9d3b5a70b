// The other-functions dialog's commands: the programs it starts and how, the help document,
// the version box, the password change and its broadcast.
#include <QPushButton>
#include <QWidget>

#include "XVSN.h"
#include "caption_prompts.h"
#include "desktop.h"
#include "etc_fixture.h"
#include "qt_print.h"
#include "scoped_env.h"

namespace {

using EtcCommandsTest = EtcTest;

// Finds a button by its object name. The assertion ends only this helper, not the calling test,
// and keeps a missing button from being dereferenced. Prompts raised by the click are answered
// from the prepared list, so Answer has to come first.
void Click(CETCMenuDlg& dialog, const char* name) {
    auto* button = dialog.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

TEST_F(EtcCommandsTest, ButtonsCarryTheirControlNumbersAndColours) {
    const std::map<QString, int> ids = {
        {"changePassword", 3}, {"settingsWizard", 4}, {"serverConnection", 5},
        {"rebootDelay", 6},    {"help", 7},           {"versionInfo", 8},
        {"openSettings", 9},   {"saveSettings", 10},  {"restoreUserAccount", 11},
        {"cancel", 2}};
    for (const auto& [name, id] : ids) {
        auto* button = dialog->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        EXPECT_EQ(button->property("controlId").toInt(), id);
    }
    dialog->show();
    QImage image = dialog->grab().toImage();
    // A point near the corner, where no button lies, stands for the background.
    const QPoint corner(2, 2);
    EXPECT_EQ(image.pixelColor(corner), QColor(Qt::white));
    auto* help = dialog->findChild<QPushButton*>("help");
    // The offset of 6 and 4 pixels moves from the button's corner to its face, past the border.
    EXPECT_EQ(image.pixelColor(help->geometry().topLeft() + QPoint(6, 4)),
              QColor(0x30, 0x30, 0x30));
    Click(*dialog, "cancel");
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

// The programs get the stored password, not one changed here and not yet saved.
TEST_F(EtcCommandsTest, WizardStartsOnlyOnYesAndLeavesTheWindowWithoutApplying) {
    // The stored password contains a blank, so the comparison below also shows that it arrives as
    // one argument.
    ASSERT_TRUE(xvsn::StoreSettingsPassword(vx, u"pass word"));
    host->password = "changed";
    Answer({"No"});
    dialog->show();
    Click(*dialog, "settingsWizard");
    EXPECT_EQ(Asked(), QStringList{"message 24318"});
    EXPECT_TRUE(Recorded("XVInitWz", 300).isEmpty());
    EXPECT_TRUE(host->log.isEmpty());
    EXPECT_TRUE(dialog->isVisible());

    Answer({"Yes"});
    Click(*dialog, "settingsWizard");
    EXPECT_EQ(host->log, QStringList{"leave without applying"});
    // The first recorded line is the working folder, which mid(1) skips.
    EXPECT_EQ(Recorded("XVInitWz").mid(1), QStringList{"/password:pass word"});
    EXPECT_TRUE(WaitUntil([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(EtcCommandsTest, ServerConnectionStartsBothProgramsAndTheDialogStays) {
    ASSERT_TRUE(xvsn::StoreSettingsPassword(vx, u"pass word"));
    host->password = "changed";
    dialog->show();
    Click(*dialog, "serverConnection");
    EXPECT_EQ(Recorded("XVCnt").mid(1), QStringList{"/password:pass word"});
    // Only XVCnt is given the password; XVCntUI is told that there is none.
    EXPECT_EQ(Recorded("XVCntUI").mid(1), QStringList{"/nopassword"});
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(EtcCommandsTest, UserAccountToolStartsInTheProductFolderOnlyOnYes) {
    Answer({"No"});
    Click(*dialog, "restoreUserAccount");
    EXPECT_EQ(Asked(), QStringList{"message 162"});
    EXPECT_TRUE(Recorded("XVUserRegistryTool", 300).isEmpty());

    Answer({"Yes"});
    Click(*dialog, "restoreUserAccount");
    // The whole record is compared, so the folder must match and there must be no arguments.
    // canonicalPath resolves links and drops the trailing slash, which brings vx into the form
    // that pwd prints.
    EXPECT_EQ(Recorded("XVUserRegistryTool"), QStringList{QDir(vx).canonicalPath()});
}

// The dialog's own questions carry the application title as every other box does.
TEST_F(EtcCommandsTest, OwnMessagesAreCaptionedWithTheApplicationTitle) {
    // The blank at the end belongs to the title and is part of the comparison.
    const QString title = QString::fromUtf8("PC-Vestra7보호환경설정 ");
    // 240 letters exceed the 230 characters a package path may have, which brings up message 138
    // after the file dialog.
    const QString longPath = root.Path() + QString(240, 'p') + ".xvs";
    // The answers are used in order: No to question 162, the path for the file dialog, OK for
    // message 138. The file dialog itself adds nothing to the captions.
    CaptionPrompts prompts({"No", "path:" + longPath, "OK"});
    prompt::ScopedPrompts scoped(prompts);
    Click(*dialog, "restoreUserAccount");
    Click(*dialog, "saveSettings");
    EXPECT_EQ(prompts.captions, (QStringList{"162: " + title, "138: " + title}));
}

TEST_F(EtcCommandsTest, HelpOpensTheDocumentOrSaysItCannot) {
    QStringList opened;
    bool result = true;
    // The opener refers to locals of this test; TearDown removes it before another test can call
    // it.
    CETCMenuDlg::SetDocumentOpener([&](const QString& path) {
        opened << path;
        return result;
    });
    Click(*dialog, "help");
    EXPECT_EQ(opened, QStringList{vx + "VX6help.pdf"});
    EXPECT_TRUE(Asked().isEmpty());
    result = false;
    Click(*dialog, "help");
    // The first click asked nothing, so the single message comes from the opener that returned
    // false.
    ASSERT_EQ(answers->AskedSoFar().size(), 1u);
    EXPECT_EQ(answers->AskedSoFar()[0].key, QString::fromUtf8("도움말 파일을 열 수 없습니다."));
    // Without a stand-in, a missing document is never handed to the desktop.
    EXPECT_FALSE(CETCMenuDlg::OpenWithDesktop(vx + "VX6help.pdf"));
}

TEST_F(EtcCommandsTest, VersionInfoShowsTheAboutBox) {
    Click(*dialog, "versionInfo");
    EXPECT_EQ(host->log, QStringList{"about"});
}

TEST_F(EtcCommandsTest, ClientPasswordChangeAsksForTheCurrentOneFirst) {
    // The rows are a proper change, a wrong current password, a repetition that differs from the
    // new password, and a cancel at the first prompt. Only the first row may change the password.
    struct Case {
        QStringList answers;
        QString password;
    } cases[] = {
        {{"text:pass word", "text:new one", "text:new one"}, "new one"},
        {{"text:wrong", "OK"}, "pass word"},
        {{"text:pass word", "text:new one", "text:other", "OK"}, "pass word"},
        {{"Cancel"}, "pass word"},
    };
    for (const Case& c : cases) {
        // Set again for each row, because the first row changes it.
        host->password = "pass word";
        Answer(c.answers);
        Click(*dialog, "changePassword");
        EXPECT_EQ(host->password, c.password) << c.answers.join(',').toStdString();
        // No answer may be left over; a prompt that was skipped would otherwise go unnoticed.
        EXPECT_EQ(answers->Remaining(), 0);
    }
}

TEST_F(EtcCommandsTest, ServerPasswordChangeIsBroadcastWithoutAnAddress) {
    SocketFolder session;
    // Set before the receiver is published, so that publishing and sending both use this test's
    // own folder.
    ScopedEnv env("PCVESTRA_SESSION_DIR", session.Path().toUtf8().constData());
    QWidget receiver;
    receiver.setWindowTitle("receiver");
    std::vector<std::tuple<QString, intptr_t, intptr_t>> got;
    platform::desktop::Publish(&receiver);
    platform::desktop::SetMessageHandler(&receiver, [&](const QString& m, intptr_t w, intptr_t l) {
        got.emplace_back(m, w, l);
        return intptr_t(0);
    });
    host->serverMode = true;

    Answer({"Cancel"});
    Click(*dialog, "changePassword");
    // Two texts are enough in server mode: the current password is not asked for.
    Answer({"text:server pw", "text:server pw"});
    Click(*dialog, "changePassword");
    EXPECT_EQ(host->password, "server pw");
    ASSERT_TRUE(WaitUntil([&] { return !got.empty(); }));
    // The condition never holds, so this simply waits 200 ms for a second message, such as one
    // sent for the cancelled change.
    WaitUntil([] { return false; }, 200);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::make_tuple(QString("PCVESTRA3.0*HIDE"), intptr_t(10), intptr_t(1)));
    // Withdrawn while got still exists, because the handler writes into it.
    platform::desktop::Unpublish(&receiver);
}

}  // namespace
