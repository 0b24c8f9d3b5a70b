// The date/time dialog with the real relay between it and client agents, and the real VXTools
// program: one copy, its start modes, its close.
#include <signal.h>

#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "admin_fixture.h"
#include "change_time.h"
#include "desktop.h"
#include "programs.h"
#include "refused_folder.h"
#include "scoped_env.h"

namespace {

const QString kQuery = "VXT_GET_DATETIME(VXTSvr,VXT_Date,*,VXCLIENT)";
const QString kDateTimeTitle = "클라이언트 시간 변경";
const QString kLauncherTitle = "PC-Vestra 관리 도구 모음";

class EndToEndTest : public AdminToolTest {};

TEST_F(EndToEndTest, EveryAgentIsAskedAndItsAnswersFillTheList) {
    Programs programs;
    const int port = programs.StartRelay();
    ASSERT_GT(port, 0) << programs.relaySaid.toStdString();
    auto pc1 = Agent(port, "PC1", "127.0.0.2");
    auto pc2 = Agent(port, "PC2", "127.0.0.3");
    auto pc3 = Agent(port, "PC3", "127.0.0.4");

    CChange_Time dialog(nullptr, [] { return QDateTime(QDate(2026, 12, 17), QTime(11, 30)); });
    dialog.show();
    for (TcpClient* agent : {pc1.get(), pc2.get(), pc3.get()}) EXPECT_EQ(NextText(agent), kQuery);

    // Answers in the order PC1, PC3, PC2 stand as PC3, PC2, PC1.
    ASSERT_TRUE(pc1->SendText("VXT_GET_DATETIME_REP(PC1,VXCLIENT,VXTSvr,VXT_Date)2009:3:7:14:5"));
    ASSERT_TRUE(pc3->SendText("vxt_get_datetime_rep(PC3,VXCLIENT,VXTSvr,VXT_Date)2026:12:17:9:41"));
    ASSERT_TRUE(pc2->SendText("VXT_GET_DATETIME_REP(PC2,VXCLIENT,VXTSvr,VXT_Date)2026:12:17:11:2"));
    const QStringList answered = {"PC3|2026년 12월 17일 9시 41분", "PC2|2026년 12월 17일 11시 2분",
                                  "PC1|2009년 3월 7일 14시 5분"};
    ASSERT_TRUE(WaitUntil([&] { return Rows(&dialog) == answered; }))
        << Rows(&dialog).join(u' ').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return Edit(&dialog, "yearEdit")->text() == "2026"; }));
    SavePicture(&dialog, "vxtools-datetime.png");

    // One change to every agent; PC1 answers it, the others stay as they were.
    Edit(&dialog, "yearEdit")->setText("2009");
    Edit(&dialog, "monthEdit")->setText("3");
    Edit(&dialog, "dayEdit")->setText("7");
    Edit(&dialog, "hourEdit")->setText("14");
    Edit(&dialog, "minuteEdit")->setText("5");
    dialog.findChild<QPushButton*>("applyButton")->click();
    for (TcpClient* agent : {pc1.get(), pc2.get(), pc3.get()}) {
        EXPECT_EQ(NextText(agent),
                  "VXT_SET_DATETIME(VXTSvr,VXT_Date,*,VXCLIENT)DATE=2009:3:7:14:5");
    }
    ASSERT_TRUE(pc1->SendText("VXT_SET_DATETIME_REP(pc1,VXCLIENT,VXTSvr,VXT_Date)2009:3:7:14:6"));
    ASSERT_TRUE(WaitUntil([&] { return Rows(&dialog).last() == "PC1|2009년 3월 7일 14시 6분"; }));

    // A month of 13: the range message, nothing to the agents.
    RecordingPrompts prompts;
    prompt::ScopedPrompts scope(prompts);
    Edit(&dialog, "monthEdit")->setText("13");
    dialog.findChild<QPushButton*>("applyButton")->click();
    EXPECT_EQ(prompts.messages, QStringList{"1에서 12 사이의 정수를 입력하십시오."});
    for (TcpClient* agent : {pc1.get(), pc2.get(), pc3.get()}) EXPECT_TRUE(agent->Quiet(100));

    dialog.findChild<QPushButton*>("closeButton")->click();
    EXPECT_FALSE(dialog.isVisible());
}

// Lines "prompt: ..." a program wrote to stderr.
QStringList PromptLines(const QByteArray& err) {
    QStringList lines;
    for (const QByteArray& line : err.split('\n')) {
        if (line.startsWith("prompt: ")) lines << QString::fromUtf8(line);
    }
    return lines;
}

bool Ends(QProcess* process) {
    return process->waitForFinished(kToolWaitMs) && process->exitStatus() == QProcess::NormalExit &&
           process->exitCode() == 0;
}

TEST_F(EndToEndTest, TheProgramRunsAsOneCopyBehindThePasswordAndEndsOnItsClose) {
    Programs programs;
    const int port = programs.StartRelay();
    ASSERT_GT(port, 0) << programs.relaySaid.toStdString();
    auto pc1 = Agent(port, "PC1", "127.0.0.2");

    // The first start: no password stored yet, so one is chosen (twice) and kept.
    ASSERT_TRUE(
        programs.StartTool(&programs.tool, {"-x", "/Change_TimeX"}, "text:s3cret\ntext:s3cret\n"));
    EXPECT_EQ(NextText(pc1.get()), kQuery);
    EXPECT_TRUE(platform::desktop::FindWindow(kDateTimeTitle, kToolWaitMs).has_value());
    ASSERT_TRUE(IsRegistered("VXT_Date"));
    EXPECT_TRUE(QFile::exists(programs.folder.Path() + "XVAdmin.pw"));
    EXPECT_FALSE(programs.folder.Read("XVAdmin.pw").contains("s3cret"));

    // A second start ends at once, silently, and leaves the first one alone.
    ASSERT_TRUE(programs.StartTool(&programs.second, {"/change_time"}, "text:s3cret\n"));
    ASSERT_TRUE(Ends(&programs.second));
    EXPECT_EQ(PromptLines(programs.second.readAllStandardError()), QStringList());
    EXPECT_TRUE(pc1->Quiet(200));
    EXPECT_EQ(programs.tool.state(), QProcess::Running);

    // SIGTERM closes the dialog as its close box does: unregistered, the program ends.
    ::kill(pid_t(programs.tool.processId()), SIGTERM);
    ASSERT_TRUE(Ends(&programs.tool));
    EXPECT_EQ(PromptLines(programs.tool.readAllStandardError()),
              QStringList({"prompt: password admin-password-new",
                           "prompt: password admin-password-confirm"}));
    EXPECT_FALSE(IsRegistered("VXT_Date"));

    // A wrong password opens nothing and sends nothing.
    ASSERT_TRUE(programs.StartTool(&programs.tool, {"/change_time"}, "text:secret\nOK\n"));
    ASSERT_TRUE(Ends(&programs.tool));
    EXPECT_EQ(PromptLines(programs.tool.readAllStandardError()),
              QStringList({"prompt: password admin-password", "prompt: message password-wrong"}));
    EXPECT_TRUE(pc1->Quiet(200));
    EXPECT_FALSE(IsRegistered("VXT_Date"));

    // Without the switch, the launcher, after the password; it asks no agent anything.
    ASSERT_TRUE(programs.StartTool(&programs.tool, {}, "text:s3cret\n"));
    EXPECT_TRUE(WaitUntil([] { return platform::desktop::FindWindow(kLauncherTitle).has_value(); },
                          kToolWaitMs));
    EXPECT_TRUE(pc1->Quiet(200));
    ::kill(pid_t(programs.tool.processId()), SIGTERM);
    ASSERT_TRUE(Ends(&programs.tool));
    EXPECT_EQ(PromptLines(programs.tool.readAllStandardError()),
              QStringList{"prompt: password admin-password"});
}

// With a session folder it must not use, every copy runs as the first one (a second beside
// it), and each says once on stderr which folder was refused and why.
TEST_F(EndToEndTest, ARefusedSessionFolderIsToldOnceByEveryCopy) {
    Programs programs;
    for (const RefusedFolder& refused : MakeRefusedFolders(programs.folder.Path())) {
        if (refused.path.isEmpty()) {
            std::printf("note: row \"%s\" skipped: only root can give a folder away\n",
                        refused.what);
            continue;
        }
        ScopedEnv session("PCVESTRA_SESSION_DIR", refused.path.toUtf8().constData());
        const QByteArray told =
            ("VXTools: session folder " + refused.path + " refused: " + refused.why).toUtf8();
        // The first copy gets past the password to its launcher and stays.
        ASSERT_TRUE(programs.StartTool(&programs.tool, {}, "text:s3cret\ntext:s3cret\n"));
        QByteArray first;
        ASSERT_TRUE(WaitUntil(
            [&] {
                first += programs.tool.readAllStandardError();
                return first.contains("prompt: password") &&
                       QFile::exists(programs.folder.Path() + "XVAdmin.pw");
            },
            kToolWaitMs))
            << refused.what;
        // The second is asked for the password too (its answer runs out: it ends there).
        ASSERT_TRUE(programs.StartTool(&programs.second, {}, ""));
        ASSERT_TRUE(Ends(&programs.second)) << refused.what;
        const QByteArray second = programs.second.readAllStandardError();
        EXPECT_EQ(PromptLines(second), QStringList{"prompt: password admin-password"})
            << refused.what;
        EXPECT_EQ(programs.tool.state(), QProcess::Running) << refused.what;
        ::kill(pid_t(programs.tool.processId()), SIGTERM);
        ASSERT_TRUE(Ends(&programs.tool)) << refused.what;
        first += programs.tool.readAllStandardError();
        for (const QByteArray& err : {first, second}) {
            EXPECT_EQ(err.count(told), 1) << refused.what << "\n" << err.toStdString();
        }
    }
}

}  // namespace
