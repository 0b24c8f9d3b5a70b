// The real program, started as a user starts it, answered through PCVESTRA_ANSWERS.
#include <sys/stat.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <optional>

#include "XVData.h"
#include "XVSN.h"
#include "desktop.h"
#include "program_run.h"
#include "qt_print.h"
#include "refused_folder.h"
#include "remote/remote_session.h"
#include "scoped_env.h"
#include "ui_fixture.h"

namespace {

// The time-out message as the user reads it (its line break shown as a blank).
const QString kNetworkUnstable = QString::fromUtf8(
    "서버와 클라이언트 간의 네트워크 접속이 불안정합니다. 잠시 후에 다시 시도해 주세요.");

class ProgramTest : public XvuiUiTest {
protected:
    XvuiProgram program{folder, Session()};
};

TEST_F(ProgramTest, AFreshMachineSavesAppliesAndStartsTheSwitcher) {
    const int run = program.Start({"text:secret", "text:secret", "Yes"});
    ASSERT_TRUE(program.WaitBuilt(run)) << program.Err(run).toStdString();
    program.Terminate(run);
    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    EXPECT_EQ(program.Prompts(run),
              QList<QByteArray>({"password settings-password-new",
                                 "password settings-password-confirm", "message 24326"}));

    // The pages wrote the factory values they loaded: the new data file is the factory one.
    EXPECT_EQ(program.Read("XV.dat"), program.Read("XVOrg.dat"));
    EXPECT_FALSE(QFile::exists(program.Folder() + "XV.dat.temp"));
    EXPECT_EQ(program.Read("XVDlg.ini"), TempFolder::ReadFile(VX_DEFAULTS_DIR "/XVDlg.ini"));
    EXPECT_FALSE(QFile::exists(program.Folder() + "XVDlg.ini.temp"));
    const QByteArray log = program.Read("Except/VXChange.dat");
    const QRegularExpression record(R"(^(\d{8}-\d{6}) : XVUI Changed \(Protect = 1\)\r\n\r\n$)");
    const auto match = record.match(QString::fromLatin1(log));
    ASSERT_TRUE(match.hasMatch()) << log.toStdString();
    EXPECT_EQ(program.Read("Except/" + match.captured(1) + "-vx.tmp"), program.Read("XV.dat"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(program.Folder() + "XVSettings.pw").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(WaitUntil([&] { return !program.Read("switch.args").isEmpty(); }));
    EXPECT_EQ(program.Read("switch.args"), "/run:on:secret\n");
    // The password never reaches a trace.
    EXPECT_FALSE(program.Err(run).contains("secret"));
}

TEST_F(ProgramTest, NoAfterCancelLeavesEverythingAsItWas) {
    ASSERT_TRUE(xvsn::StoreSettingsPassword(program.Folder(), u"pw"));
    const int run = program.Start({"text:pw", "Cancel", "No"});
    ASSERT_TRUE(program.WaitBuilt(run));
    program.Terminate(run);
    EXPECT_TRUE(WaitUntil([&] { return program.Prompts(run).size() == 2; }, kProgramWaitMs));
    EXPECT_FALSE(program.WaitEnded(run, 300));
    program.Terminate(run);
    ASSERT_TRUE(program.WaitEnded(run));
    EXPECT_EQ(program.Prompts(run),
              QList<QByteArray>({"password settings-password", "message 24326", "message 24326"}));
    EXPECT_FALSE(QFile::exists(program.Folder() + "XV.dat"));
    EXPECT_TRUE(QFile::exists(program.Folder() + "XVDlg.ini.temp"));
    EXPECT_TRUE(program.Read("Except/VXChange.dat").isEmpty());
    EXPECT_TRUE(program.Read("switch.args").isEmpty());
}

// A stop (a log-out, a quick close) before the window is built and the settings loaded finds
// nothing to save or apply: nothing is asked, written or started, and the start ends as after No.
TEST_F(ProgramTest, AStopBeforeTheWindowIsBuiltAsksSavesAndStartsNothing) {
    ASSERT_TRUE(xvsn::StoreSettingsPassword(program.Folder(), u"pw"));
    const QByteArray data = program.Read("XVOrg.dat") + "mine";
    program.Write("XV.dat", data);
    program.Write("XVDlg.ini.temp", "left over");
    program.HoldStopSignals();  // taken up with the first events, before the window is built
    const int run = program.Start({"text:pw", "Yes"});
    program.Terminate(run);
    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    EXPECT_EQ(program.Prompts(run), QList<QByteArray>{"password settings-password"});
    EXPECT_FALSE(program.Err(run).contains("settings window built"));
    EXPECT_EQ(program.Read("XV.dat"), data);
    EXPECT_FALSE(QFile::exists(program.Folder() + "XV.dat.temp"));
    EXPECT_EQ(program.Read("XVDlg.ini.temp"), "left over");  // No keeps it
    EXPECT_TRUE(program.Read("Except/VXChange.dat").isEmpty());
    EXPECT_FALSE(WaitUntil([&] { return QFile::exists(program.Folder() + "switch.args"); }, 300));
}

// A stop while a message box of the window's build is up (a page module that cannot be loaded,
// no catalogue) takes the box down unanswered; the close is the one before the settings are in
// the pages: the build stops there (no further box), nothing is saved or started, and the program
// ends by itself.
TEST_F(ProgramTest, AStopWhileABoxOfTheBuildIsUpEndsTheProgramWithNothingSaved) {
    const QByteArray data = program.Read("XVOrg.dat") + "mine";
    const QByteArray sample = program.Read("XVDlg.ini");
    QStringList names;
    const QByteArray unloadable = sample + UnloadableCategory(2, &names);
    const struct {
        const char* what;
        std::optional<QByteArray> catalog;
        QByteArray shown;
    } cases[] = {
        {"a page module that cannot be loaded", unloadable, UnloadablePrompts(names).first()},
        {"no catalogue", std::nullopt, "message 1111"},
    };
    program.AnswerWithWindows();  // the box stays up
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(program.SkipThePasswordOnce());
        program.Write("XV.dat", data);
        QFile::remove(program.Folder() + "XVDlg.ini");
        if (c.catalog) program.Write("XVDlg.ini", *c.catalog);
        const int run = program.Start({});
        ASSERT_TRUE(WaitUntil([&] { return program.Err(run).contains("prompt shown: " + c.shown); },
                              kProgramWaitMs))
            << program.Err(run).toStdString();

        ExpectAStopAtTheBuildsBoxEndsTheRun(program, run, data);
        EXPECT_TRUE(program.Read("Except/VXChange.dat").isEmpty());
        EXPECT_FALSE(
            WaitUntil([&] { return QFile::exists(program.Folder() + "switch.args"); }, 300));
    }
}

// The close question is up, asked by the user's close (the close box, the desktop layer's close
// request): a stop signal asks nothing more, and a second one ends the program at once with
// nothing saved or started.
TEST_F(ProgramTest, AStopWhileTheQuestionOfAUsersCloseIsUpAsksNothingMore) {
    XServer x;
    ASSERT_FALSE(x.Display().isEmpty()) << x.Error().toStdString();
    program.UseDisplay(x.Display());
    program.AnswerWithWindows();  // the close question stays up
    program.Write("XV.dat", program.Read("XVOrg.dat") + "mine");
    for (const UserClose close : kUserCloses) {
        SCOPED_TRACE(NameOf(close));
        ASSERT_TRUE(program.SkipThePasswordOnce());
        const int run = program.Start({});
        ASSERT_TRUE(program.WaitBuilt(run)) << program.Err(run).toStdString();
        const QMap<QString, QByteArray> before = FilesBelow(program.Folder());
        ASSERT_TRUE(before.contains("XVDlg.ini.temp"));

        ExpectAStopLeavesTheQuestionAndASecondEndsTheRun(program, run, x, close);
        EXPECT_EQ(FilesBelow(program.Folder()), before);  // no save, and no switcher run
    }
}

// A disk that fills up during the save: the files written then keep their old content.
TEST_F(ProgramTest, ASaveThatCannotBeWrittenWholeKeepsTheOldFiles) {
    ASSERT_TRUE(xvsn::StoreSettingsPassword(program.Folder(), u"pw"));
    // A record no page writes, so that a save that went through would show.
    const QByteArray old =
        program.Read("XVOrg.dat") + QByteArray::fromHex("0f2700000000000004000000") + "keep";
    program.Write("XV.dat", old);
    const QByteArray catalog = program.Read("XVDlg.ini");
    ASSERT_GT(old.size(), 100);
    ASSERT_GT(catalog.size(), 100);
    program.LimitFileSize(100);
    const int run = program.Start({"text:pw", "Yes"});
    ASSERT_TRUE(program.WaitBuilt(run)) << program.Err(run).toStdString();
    program.Terminate(run);
    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    EXPECT_EQ(program.Read("XV.dat"), old);
    EXPECT_EQ(program.Read("XVDlg.ini"), catalog);
    EXPECT_FALSE(QFile::exists(program.Folder() + "XV.dat.temp"));
    // The user who asked for the save is told that it failed.
    EXPECT_EQ(program.Prompts(run),
              QList<QByteArray>({"password settings-password", "message 24326",
                                 "message 환경설정정보의 저장에 실패하였습니다."}));
    // stderr says which file and why.
    const QString err = QString::fromUtf8(program.Err(run));
    EXPECT_TRUE(err.contains("XVUI: settings not saved: write " + program.Folder() +
                             "XV.dat.temp: File too large"))
        << err.toStdString();
}

// On a disk that takes no byte more, the chosen password cannot be stored: the user is told
// which file and why, and the start ends.
TEST_F(ProgramTest, APasswordThatCannotBeStoredIsToldWithItsFileAndReason) {
    program.LimitFileSize(0);
    const int run = program.Start({"text:secret", "text:secret", "OK"});
    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    EXPECT_EQ(program.Prompts(run), QList<QByteArray>({"password settings-password-new",
                                                       "password settings-password-confirm",
                                                       "message password-store-failed"}));
    const QString err = QString::fromUtf8(program.Err(run));
    EXPECT_TRUE(err.contains(program.Folder() + "XVSettings.pw")) << err.toStdString();
    EXPECT_TRUE(err.contains("File too large")) << err.toStdString();
    EXPECT_FALSE(err.contains("secret"));
    EXPECT_FALSE(err.contains("settings window built"));
    EXPECT_FALSE(QFile::exists(program.Folder() + "XVSettings.pw"));
}

// Without a catalogue the user is told which file is missing or empty and where it was looked
// for; the window then opens without functions.
TEST_F(ProgramTest, AMissingOrEmptyCatalogueIsToldAndTheWindowStillOpens) {
    ASSERT_TRUE(xvsn::StoreSettingsPassword(program.Folder(), u"pw"));
    const QString catalog = program.Folder() + "XVDlg.ini";
    struct Case {
        const char* what;
        std::optional<QByteArray> content;
    } cases[] = {{"missing", std::nullopt}, {"empty", QByteArray()}, {"empty", "; comment\n"}};
    for (const Case& c : cases) {
        QFile::remove(catalog);
        if (c.content) program.Write("XVDlg.ini", *c.content);
        const int run = program.Start({"text:pw", "OK", "No"});
        ASSERT_TRUE(program.WaitBuilt(run)) << program.Err(run).toStdString();
        program.Terminate(run);
        ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
        EXPECT_EQ(program.Prompts(run), QList<QByteArray>({"password settings-password",
                                                           "message 1111", "message 24326"}));
        const QString err = QString::fromUtf8(program.Err(run));
        EXPECT_TRUE(err.contains(catalog + " is " + c.what)) << err.toStdString();
    }
}

// Plug-ins that cannot be loaded: up to three are each told by name as before; past three the
// rest are told in one count. All of it before the window opens; stderr names every one.
TEST_F(ProgramTest, PagesThatCannotBeLoadedAreToldThreeByNameAndTheRestInOneCount) {
    ASSERT_TRUE(xvsn::StoreSettingsPassword(program.Folder(), u"pw"));
    const QByteArray sample = program.Read("XVDlg.ini");
    for (const int failed : {3, 4, 300}) {
        QStringList names;
        program.Write("XVDlg.ini", sample + UnloadableCategory(failed, &names));
        const QList<QByteArray> told = UnloadablePrompts(names);
        const int run =
            program.Start(QStringList{"text:pw"} + QStringList(told.size(), QStringLiteral("OK")) +
                          QStringList{"No"});
        ASSERT_TRUE(program.WaitBuilt(run)) << failed << program.Err(run).toStdString();
        program.Terminate(run);
        ASSERT_TRUE(program.WaitEnded(run)) << failed;
        EXPECT_EQ(program.Prompts(run), QList<QByteArray>{"password settings-password"} + told +
                                            QList<QByteArray>{"message 24326"})
            << failed;
        // The password and every one of these messages came before the window was built.
        SCOPED_TRACE(failed);
        ExpectUnloadableTold(program, run, names, told.size() + 1);
    }
}

TEST_F(ProgramTest, AWrongPasswordEndsTheStartWithoutAWindow) {
    ASSERT_TRUE(xvsn::StoreSettingsPassword(program.Folder(), u"pw"));
    const int run = program.Start({"text:wrong", "OK"});
    ASSERT_TRUE(program.WaitEnded(run));
    // The start ended because the password was asked and refused, not for another reason.
    EXPECT_EQ(program.Prompts(run),
              QList<QByteArray>({"password settings-password", "message password-wrong"}));
    EXPECT_FALSE(program.Err(run).contains("settings window built"));
    EXPECT_FALSE(QFile::exists(program.Folder() + "XVDlg.ini.temp"));
}

TEST_F(ProgramTest, ASecondStartEndsSilentlyWhileTheFirstWindowExistsEvenHidden) {
    ASSERT_TRUE(xvsn::StoreSettingsPassword(program.Folder(), u"pw"));
    const int first = program.Start({"text:pw", "No"});
    ASSERT_TRUE(program.WaitBuilt(first));
    const auto window =
        platform::desktop::FindWindow(QString::fromUtf8("PC-Vestra 보호 환경 설정"));
    ASSERT_TRUE(window);
    for (const bool hidden : {false, true}) {
        if (hidden) {
            ASSERT_TRUE(platform::desktop::ShowWindow(*window, platform::desktop::SW_HIDE));
        }
        const int second = program.Start({"text:pw"});
        ASSERT_TRUE(program.WaitEnded(second)) << hidden;
        EXPECT_TRUE(program.Prompts(second).isEmpty()) << hidden;
        EXPECT_FALSE(program.Err(second).contains("settings window built")) << hidden;
    }
    // The desktop layer's close request closes it as its close box does.
    ASSERT_TRUE(platform::desktop::CloseWindow(*window, /*wait=*/false));
    ASSERT_TRUE(program.WaitEnded(first));
    EXPECT_EQ(program.Prompts(first).last(), "message 24326");
}

// Without a usable session folder no window of another copy can be found: each copy says so
// once on stderr and runs.
TEST_F(ProgramTest, ARefusedSessionFolderIsToldOnceByEveryCopy) {
    for (const RefusedFolder& refused : MakeRefusedFolders(folder.Path())) {
        if (refused.path.isEmpty()) {
            std::printf("note: row \"%s\" skipped: only root can give a folder away\n",
                        refused.what);
            continue;
        }
        const TempFolder base;
        XvuiProgram copies{base, refused.path};
        ASSERT_TRUE(xvsn::StoreSettingsPassword(copies.Folder(), u"pw"));
        const QString told = "XVUI: session folder " + refused.path + " refused: " + refused.why +
                             "; running as the first copy, another copy is not kept out";
        const int first = copies.Start({"text:pw", "No"});
        ASSERT_TRUE(copies.WaitBuilt(first)) << refused.what;
        const int second = copies.Start({"text:pw", "No"});
        ASSERT_TRUE(copies.WaitBuilt(second)) << refused.what;
        for (const int run : {first, second}) {
            copies.Terminate(run);
            ASSERT_TRUE(copies.WaitEnded(run)) << refused.what;
            EXPECT_EQ(copies.Err(run).count(told.toUtf8()), 1) << refused.what << "\n"
                                                               << copies.Err(run).toStdString();
        }
    }
}

TEST_F(ProgramTest, TheOneShotPermissionSkipsThePasswordOnce) {
    ASSERT_TRUE(xvsn::StoreSettingsPassword(program.Folder(), u"pw"));
    ASSERT_TRUE(OpenXVData(program.Folder() + "XV.env", OPEN_CREATE));
    const std::int32_t set = 1;
    SetXVData(36, 0, 4, &set);
    ASSERT_TRUE(CloseXVData());

    const int run = program.Start({"No"});
    ASSERT_TRUE(program.WaitBuilt(run));
    program.Terminate(run);
    ASSERT_TRUE(program.WaitEnded(run));
    EXPECT_EQ(program.Prompts(run), QList<QByteArray>{"message 24326"});
    ASSERT_TRUE(OpenXVData(program.Folder() + "XV.env", OPEN_READ));
    std::int32_t value = -1;
    EXPECT_TRUE(GetXVData(36, 0, 1, 4, &value));
    CloseXVData();
    EXPECT_EQ(value, 0);

    const int again = program.Start({"text:pw", "No"});
    ASSERT_TRUE(program.WaitBuilt(again));
    program.Terminate(again);
    ASSERT_TRUE(program.WaitEnded(again));
    EXPECT_EQ(program.Prompts(again).first(), "password settings-password");
}

}  // namespace

namespace {

TEST_F(ProgramTest, AServerModeStartAsksNoPasswordAndStillClearsThePermission) {
    program.Write("XVGCode.ini", "[FOLDERS]\nSERVER=1\n");
    ASSERT_TRUE(OpenXVData(program.Folder() + "XV.env", OPEN_CREATE));
    const std::int32_t set = 1;
    SetXVData(36, 0, 4, &set);
    ASSERT_TRUE(CloseXVData());
    // No relay answers for the client: after the wait, the network message, and no window.
    const ScopedEnv ipc("CORVANE_DIR", (sockets.Path() + "corvane").toUtf8().constData());
    const int run = program.Start({"OK"});
    ASSERT_TRUE(
        program.WaitEnded(run, int(xvui::RemoteSession::kWatchdog.count()) + kProgramWaitMs));
    EXPECT_EQ(program.Prompts(run), QList<QByteArray>{"message 131"});
    EXPECT_EQ(program.Said(run), QStringList{kNetworkUnstable});
    EXPECT_FALSE(program.Err(run).contains("settings window built"));
    ASSERT_TRUE(OpenXVData(program.Folder() + "XV.env", OPEN_READ));
    std::int32_t value = -1;
    EXPECT_TRUE(GetXVData(36, 0, 1, 4, &value));
    CloseXVData();
    EXPECT_EQ(value, 0);
}

}  // namespace
