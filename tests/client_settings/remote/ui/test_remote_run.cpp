// Server mode end to end: the real XVUI and the real VMQServer, with the edited client's agent
// played by the test over TCP and the end announcements caught by a published window.
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>
#include <QtEndian>

#include "XVGCode.h"
#include "XVRes.h"
#include "XVSN.h"
#include "desktop.h"
#include "program_run.h"
#include "program_strings.h"
#include "qt_print.h"
#include "remote/remote_editing.h"
#include "scoped_env.h"
#include "shipped_files.h"
#include "start_checks.h"
#include "tcp_client.h"
#include "ui_fixture.h"
#include "window_fixture.h"
#include "xvui_app.h"

namespace {

// The time-out message as the user reads it (its line break shown as a blank).
const QString kNetworkUnstable = QString::fromUtf8(
    "서버와 클라이언트 간의 네트워크 접속이 불안정합니다. 잠시 후에 다시 시도해 주세요.");

// The real relay from a copy of its program files.
class RelayProcess {
public:
    explicit RelayProcess(const QString& dir) : m_dir(dir) {
        QDir().mkpath(dir);
        shipped::Copy({"VMQServer", "ServerLogOption.ini"}, dir);
        QFile ini(dir + "VMQServer.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write("[SETUP]\nPORT=0\nRELAYALLOW=127.0.0.1\n");
    }
    ~RelayProcess() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int Start() {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start(m_dir + "VMQServer", {});
        if (!m_process.waitForStarted(kProgramWaitMs)) return 0;
        const QRegularExpression listening("listening on port (\\d+)");
        QByteArray said;
        const QDeadlineTimer deadline(kProgramWaitMs);
        while (!deadline.hasExpired()) {
            m_process.waitForReadyRead(100);
            said += m_process.readAllStandardError();
            const auto m = listening.match(QString::fromUtf8(said));
            if (m.hasMatch()) return m.captured(1).toInt();
        }
        return 0;
    }

private:
    QString m_dir;
    QProcess m_process;
};

// The agent's end of the relay: registered as "pc01" with the relay of dir.
struct ScriptedAgent {
    RelayProcess relay;
    int port = 0;
    TcpClient tcp;

    explicit ScriptedAgent(const QString& dir) : relay(dir) {}
    bool Start() {
        port = relay.Start();
        if (port == 0 || !tcp.Connect(port) ||
            !tcp.SendText("CNT_REGCLIENT(pc01,agent,?,vmqsvr)pc01"))
            return false;
        auto answer = tcp.ReadFrame();
        return answer && answer->Text() == "client connect success";
    }
    std::optional<Frame> Next(int ms = kProgramWaitMs) {
        std::optional<Frame> f;
        WaitUntil([&] { return (f = tcp.ReadFrame(20)).has_value(); }, ms);
        return f;
    }
};

// What XVUI must send: "command", "QUILD", "xvui_s", the client, "xvui_c", then the payload.
// The bytes behind each terminator are not compared.
void ExpectPacket(const QByteArray& got, const QString& client, const QByteArray& payload) {
    ASSERT_EQ(got.size(), 230 + payload.size());
    const struct {
        int offset;
        QString text;
    } fields[] = {{0, "command"}, {42, "QUILD"}, {104, "xvui_s"}, {136, client}, {198, "xvui_c"}};
    for (const auto& f : fields) {
        const QByteArray want = Utf16(f.text) + QByteArray(2, '\0');
        EXPECT_EQ(got.mid(f.offset, want.size()), want) << f.text.toStdString();
    }
    EXPECT_EQ(got.mid(230), payload);
}
// A window of this session that records every end announcement "PCVESTRA3.0*HIDE" in hides.
std::unique_ptr<QWidget> ListenForHides(std::vector<std::pair<int, int>>& hides) {
    auto listener = std::make_unique<QWidget>();
    platform::desktop::Publish(listener.get());
    platform::desktop::SetMessageHandler(
        listener.get(), [&hides](const QString& message, intptr_t w, intptr_t l) -> intptr_t {
            if (message == "PCVESTRA3.0*HIDE") hides.emplace_back(int(w), int(l));
            return 0;
        });
    return listener;
}

QByteArray Tag(const QString& tag) {
    return Utf16(tag) + QByteArray(2, '\0');
}
// A payload from the agent to "xvui_s", in a binary frame.
QByteArray FromAgent(const QByteArray& payload) {
    const QByteArray packet = Packet("xvui_s", payload);
    return RawFrame(int32_t(10 + packet.size()), "vmqbn", packet);
}

class RemoteRunTest : public XvuiUiTest {
protected:
    void SetUp() override {
        XvuiUiTest::SetUp();
        program.Write("XVGCode.ini", "[FOLDERS]\nSERVER=1\n");
        catalog = program.Read("XVDlg.ini");
        port = relay.Start();
        ASSERT_GT(port, 0);
        agent = std::make_unique<TcpClient>();
        ASSERT_TRUE(agent->Connect(port));
        ASSERT_TRUE(agent->SendText("CNT_REGCLIENT(pc01,agent,?,vmqsvr)pc01"));
        auto answer = agent->ReadFrame();
        ASSERT_TRUE(answer && answer->Text() == "client connect success");
        // A window of this session that records every announcement.
        listener = ListenForHides(hides);
    }
    void TearDown() override {
        if (listener) platform::desktop::Unpublish(listener.get());
        listener.reset();
        XvuiUiTest::TearDown();
    }

    // The next frame the agent gets; its body.
    std::optional<Frame> Next(int ms = kProgramWaitMs) {
        std::optional<Frame> f;
        WaitUntil([&] { return (f = agent->ReadFrame(20)).has_value(); }, ms);
        return f;
    }
    // Opens a run as far as its window: both requests answered. The name is taken in capitals.
    int OpenRun(const QStringList& answers, const QByteArray* catalogReply = nullptr,
                const QString& name = "PC01") {
        const int run = AnswerRequests(answers, catalogReply, name);
        EXPECT_TRUE(program.WaitBuilt(run));
        return run;
    }
    // Starts a run and answers both its requests; its window is then being built.
    int AnswerRequests(const QStringList& answers, const QByteArray* catalogReply = nullptr,
                       const QString& name = "PC01") {
        const int run = program.Start(answers, {"/NAME:" + name});
        auto except = Next();
        EXPECT_TRUE(except.has_value());
        if (except) ExpectPacket(except->body, name, Tag("_REQUEST_EXCEPTLIST_INI_SVR_"));
        auto cat = Next();
        EXPECT_TRUE(cat.has_value());
        if (cat) ExpectPacket(cat->body, name, Tag("_REQUEST_XVDLG_INI_FILE_SVR_"));
        EXPECT_TRUE(agent->Send(FromAgent(Tag("_REQUEST_EXCEPTLIST_INI_SVR_") + "[EXCEPT]\r\n")));
        EXPECT_TRUE(agent->Send(FromAgent(Tag("_REQUEST_XVDLG_INI_FILE_SVR_") +
                                          (catalogReply ? *catalogReply : catalog))));
        return run;
    }

    ScopedEnv ipc{"CORVANE_DIR", (sockets.Path() + "corvane").toUtf8().constData()};
    XvuiProgram program{folder, Session()};
    RelayProcess relay{folder.Path() + "relay/"};
    int port = 0;
    QByteArray catalog;
    std::unique_ptr<TcpClient> agent;
    std::unique_ptr<QWidget> listener;
    std::vector<std::pair<int, int>> hides;
};

TEST_F(RemoteRunTest, YesSavesAndPushesTheFilesBack) {
    // The product's server program: a window of that title from an executable in the server
    // folder, which prints what it is handed.
    ASSERT_TRUE(xvsn::StoreSettingsPassword(program.Folder(), u"pw1"));
    ASSERT_TRUE(QFile::copy(DESKTOP_PEER, program.Folder() + "VXServer30"));
    QProcess server;
    server.start(program.Folder() + "VXServer30", {"windows", "_PCVESTRA*SERVER30_"});
    ASSERT_TRUE(server.waitForReadyRead(kProgramWaitMs));
    ASSERT_TRUE(server.readLine().startsWith("ready"));
    program.Write("xvdlg_sX.ini", "[F1]\r\nDISABLE=0\r\nNAME=a\r\n");
    program.Write("xvdlg_sX.ini.temp", "[F1]\r\nDISABLE=1\r\nNAME=b\r\n");
    const int run = OpenRun({"Yes"});
    EXPECT_EQ(program.Read("Except/ExcptLst.ini"), "[EXCEPT]\r\n");
    EXPECT_EQ(program.Read("XVDlg.ini"), catalog);
    auto winver = Next();
    ASSERT_TRUE(winver.has_value());
    QByteArray request(
        "VXN\0"
        "2.0L"
        "\xe9\x07\0\0\x16\0\0\0",
        16);
    ExpectPacket(winver->body, "PC01", request + Tag("REQ_WINVER"));
    ASSERT_TRUE(WaitUntil([&] { return !hides.empty(); }));
    EXPECT_EQ(hides.front(), std::make_pair(0, 0));

    program.Terminate(run);  // the close, answered Yes
    auto catPush = Next();
    ASSERT_TRUE(catPush.has_value());
    EXPECT_EQ(catPush->body.mid(230, 58), Tag("_REQUEST_XVDLG_INI_FILE_CNT_"));
    auto command = Next();
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->Text(), "SVR_REQEXECUTE_BYSYSTEM(" + xvui::OwnComputerName() +
                                   ",VXServer,PC01,VXCLIENT)remote=cmd.exe /c md "
                                   "C:\\Windows\\XV\\Except\\");
    auto exceptPush = Next();
    ASSERT_TRUE(exceptPush.has_value());
    ExpectPacket(exceptPush->body, "PC01", Tag("_REQUEST_EXCEPTLIST_INI_CNT_") + "[EXCEPT]\r\n");
    auto dataPush = Next();
    ASSERT_TRUE(dataPush.has_value());
    ExpectPacket(dataPush->body, "PC01",
                 Tag("__VXDATFILEHEADER856832582342523458234__") + program.Read("XV.dat"));
    ASSERT_TRUE(program.WaitEnded(run));
    EXPECT_EQ(program.Prompts(run), QList<QByteArray>{"message 24326"});
    ASSERT_TRUE(WaitUntil([&] { return hides.size() >= 2; }));
    EXPECT_EQ(hides.back(), std::make_pair(1, 1));
    EXPECT_FALSE(QFile::exists(program.Folder() + "XVDlg.ini.temp"));
    EXPECT_FALSE(QFile::exists(program.Folder() + "Except/ExcptLst.ini"));
    QByteArray handed;  // it also prints the announcements it hears, the last one (1, 1)
    WaitUntil(
        [&] {
            server.waitForReadyRead(10);
            handed += server.readAll();
            return handed.contains("HIDE 1 1");
        },
        kProgramWaitMs);
    const QByteArray digest =
        QCryptographicHash::hash(Utf16("pw1") + QByteArray(2, '\0'), QCryptographicHash::Sha256)
            .toHex();
    EXPECT_TRUE(handed.contains("copy _PCVESTRA*SERVER30_ 10 " + digest + " "))
        << handed.toStdString();
    server.kill();
    server.waitForFinished(5000);
    // The save carried the switches of the remote catalogue's working copy, and nothing else.
    const QByteArray merged = program.Read("xvdlg_sX.ini");
    EXPECT_TRUE(merged.contains("DISABLE=1")) << merged.toStdString();
    EXPECT_TRUE(merged.contains("NAME=a")) << merged.toStdString();
}

TEST_F(RemoteRunTest, NoAfterAnEmptyCatalogueSendsNothingBackAndDoesNotApply) {
    const QByteArray empty;
    const int run = OpenRun({"No"}, &empty);
    EXPECT_TRUE(QFile::exists(program.Folder() + "XVDlg.ini"));
    EXPECT_EQ(program.Read("XVDlg.ini"), "");
    EXPECT_EQ(program.Read("XVDlg.ini.temp"), "");
    ASSERT_TRUE(Next().has_value());  // the Windows-version request
    program.Write("XVDlg_s.ini.temp", "left over");

    program.Terminate(run);
    EXPECT_TRUE(agent->Quiet(2500));  // no save, so no push and no folder command
    ASSERT_TRUE(program.WaitEnded(run));
    EXPECT_EQ(program.Prompts(run), QList<QByteArray>{"message 24326"});
    ASSERT_TRUE(WaitUntil([&] { return hides.size() >= 2; }));
    EXPECT_EQ(hides.front(), std::make_pair(0, 0));
    EXPECT_EQ(hides.back(), std::make_pair(1, 0));
    EXPECT_FALSE(QFile::exists(program.Folder() + "XVDlg_s.ini.temp"));
    EXPECT_TRUE(QFile::exists(program.Folder() + "XVDlg.ini.temp"));  // never pushed
}

// A stop (a log-out, a quick close) before the client's settings are in the window finds
// nothing to save or push: nothing is asked, written, sent or started, and the run ends as
// after No.
TEST_F(RemoteRunTest, AStopBeforeTheRunOpensAsksSavesSendsAndStartsNothing) {
    const QByteArray data = program.Read("XVOrg.dat") + "client";
    program.Write("XV.dat", data);
    program.HoldStopSignals();  // taken up with the first events, before the run opens
    const int run = program.Start({"Yes"}, {"/NAME:PC01"});
    program.Terminate(run);
    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    EXPECT_TRUE(program.Prompts(run).isEmpty());
    EXPECT_EQ(program.Read("XV.dat"), data);
    EXPECT_FALSE(QFile::exists(program.Folder() + "XV.dat.temp"));
    EXPECT_TRUE(agent->Quiet(200));  // not even the requests
    EXPECT_FALSE(WaitUntil([&] { return QFile::exists(program.Folder() + "switch.args"); }, 300));
    EXPECT_TRUE(WaitUntil([&] { return !hides.empty(); }));
    EXPECT_EQ(hides, (std::vector<std::pair<int, int>>{{1, 0}}));
}

TEST_F(RemoteRunTest, AStopWhileTheCatalogueIsAwaitedSendsNothingBackAndDoesNotApply) {
    const QByteArray data = program.Read("XVOrg.dat") + "client";
    program.Write("XV.dat", data);
    program.Write("xvdlg_s.ini.temp", "left over");  // found whatever the case of its name
    const int run = program.Start({"Yes"}, {"/NAME:PC01"});
    ASSERT_TRUE(Next().has_value());  // the two requests: the run is open
    ASSERT_TRUE(Next().has_value());

    program.Terminate(run);
    EXPECT_TRUE(agent->Quiet(2500));
    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    EXPECT_TRUE(program.Prompts(run).isEmpty());
    EXPECT_EQ(program.Read("XV.dat"), data);
    EXPECT_FALSE(program.Err(run).contains("settings window built"));
    ASSERT_TRUE(WaitUntil([&] { return !hides.empty(); }));
    EXPECT_EQ(hides, (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_FALSE(QFile::exists(program.Folder() + "xvdlg_s.ini.temp"));
}

// Any client PC can send a catalogue whose plug-ins cannot be loaded: the administrator is told
// three by name and the rest in one count, before the window opens; stderr names every one.
TEST_F(RemoteRunTest, AClientCatalogueOfPagesThatCannotBeLoadedBringsFourMessagesAtMost) {
    for (const int failed : {3, 300}) {
        QStringList names;
        const QByteArray sent = catalog + UnloadableCategory(failed, &names);
        const QList<QByteArray> told = UnloadablePrompts(names);
        const int run =
            OpenRun(QStringList(told.size(), QStringLiteral("OK")) + QStringList{"No"}, &sent);
        program.Terminate(run);
        ASSERT_TRUE(program.WaitEnded(run)) << failed;
        EXPECT_EQ(program.Prompts(run), told + QList<QByteArray>{"message 24326"}) << failed;
        SCOPED_TRACE(failed);
        ExpectUnloadableTold(program, run, names, told.size());
        // What the run sent the client (the Windows-version request) is not this case's.
        while (Next(500)) {
        }
    }
}

// A stop while a box of the window's build is up (a page module of the client's catalogue that
// cannot be loaded) takes the box down unanswered: the build stops there, nothing is saved or
// pushed, and the run ends by itself, with the end announcement of a run that applies nothing.
TEST_F(RemoteRunTest, AStopWhileABoxOfTheBuildIsUpEndsTheRunWithNothingSavedOrPushed) {
    const QByteArray data = program.Read("XVOrg.dat") + "client";
    program.Write("XV.dat", data);
    program.AnswerWithWindows();  // the box stays up
    QStringList names;
    const QByteArray sent = catalog + UnloadableCategory(2, &names);
    const int run = AnswerRequests({}, &sent);
    ASSERT_TRUE(Next().has_value());  // the Windows-version request, before the build
    const QByteArray shown = "prompt shown: " + UnloadablePrompts(names).first();
    ASSERT_TRUE(WaitUntil([&] { return program.Err(run).contains(shown); }, kProgramWaitMs))
        << program.Err(run).toStdString();

    ExpectAStopAtTheBuildsBoxEndsTheRun(program, run, data);
    EXPECT_TRUE(agent->Quiet(200));  // no push
    ASSERT_TRUE(WaitUntil([&] { return hides.size() >= 2; }));
    EXPECT_EQ(hides, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
}

// After Yes the window is hidden, and the run waits after its push for its end: a stop signal and
// a close request in that wait ask and send nothing more, and the run ends with that wait,
// announcing its end once. (The close here is the desktop layer's close request: after a close
// that a stop signal began, a second signal ends the run at once.)
TEST_F(RemoteRunTest, AStopAndACloseRequestAfterThePushAskAndSendNothingMore) {
    // Yes, and OK to the message that no server program takes the password; a second question
    // would be answered so too.
    const int run = OpenRun({"Yes", "OK", "Yes", "OK"});
    ASSERT_TRUE(Next().has_value());  // the Windows-version request
    const auto window = platform::desktop::FindWindow(kXvuiTitle);
    ASSERT_TRUE(window);
    ASSERT_TRUE(platform::desktop::CloseWindow(*window, /*wait=*/false));
    // The catalogue, the folder command, the exception list and, last, the data file. The run is
    // busy with them (seconds) until it waits for its end (two seconds): the stop signal and the
    // close request go out once the first is seen and are taken up in that wait, where sent after
    // the last one they could come after it on a busy machine.
    std::optional<Frame> push = Next();
    ASSERT_TRUE(push.has_value());
    program.Terminate(run);
    EXPECT_TRUE(platform::desktop::CloseWindow(*window, /*wait=*/true, kProgramWaitMs));
    for (int i = 1; i < 4; ++i) {
        push = Next();
        ASSERT_TRUE(push.has_value()) << i;
    }
    EXPECT_EQ(push->body.mid(230, 58), Tag("__VXDATFILEHEADER856832582342523458234__").left(58));
    const auto questions = [&] { return int(program.Prompts(run).count("message 24326")); };
    ASSERT_TRUE(WaitStopTakenUp(program, run, questions)) << program.Err(run).toStdString();

    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    EXPECT_EQ(questions(), 1);
    EXPECT_TRUE(agent->Quiet(500));  // nothing pushed again
    ASSERT_TRUE(WaitUntil([&] { return hides.size() >= 2; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    EXPECT_EQ(hides, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
}

// The close question is up, asked by the user's close (the close box, the desktop layer's close
// request): a stop signal asks nothing more, and a second one ends the run at once with nothing
// saved or pushed, and no end announced.
TEST_F(RemoteRunTest, AStopWhileTheQuestionOfAUsersCloseIsUpAsksNothingMore) {
    XServer x;
    ASSERT_FALSE(x.Display().isEmpty()) << x.Error().toStdString();
    program.UseDisplay(x.Display());
    program.AnswerWithWindows();  // the close question stays up
    for (const UserClose close : kUserCloses) {
        SCOPED_TRACE(NameOf(close));
        hides.clear();
        const int run = OpenRun({});
        ASSERT_TRUE(Next().has_value());  // the Windows-version request
        const QMap<QString, QByteArray> before = FilesBelow(program.Folder());
        ASSERT_TRUE(before.contains("XVDlg.ini.temp"));

        ExpectAStopLeavesTheQuestionAndASecondEndsTheRun(program, run, x, close);
        EXPECT_EQ(FilesBelow(program.Folder()), before);  // no save wrote or removed anything
        EXPECT_TRUE(agent->Quiet(200));                   // nothing pushed
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        EXPECT_EQ(hides, (std::vector<std::pair<int, int>>{{0, 0}}));  // no end announced
    }
}

// The boxes a run showed from `from` on, in order ("prompt shown: " lines).
QList<QByteArray> ShownFrom(const QByteArray& err, qsizetype from) {
    QList<QByteArray> out;
    for (const QByteArray& line : err.mid(from).split('\n')) {
        const qsizetype at = line.indexOf("prompt shown: ");
        if (at >= 0) out << line.mid(at + 14);
    }
    return out;
}

// A stop signal while the question of the user's close is up leaves it to the user, who answers
// Yes. The close then shows two boxes, each opened after the signal: the save failed (the data
// file's place is taken by a folder), and no server program takes the password. Both go
// unanswered, and the run goes on to its end by itself: a save that failed pushes nothing back,
// and the end is announced once.
TEST_F(RemoteRunTest, AStopWhileTheCloseQuestionIsUpDismissesEveryBoxTheCloseOpensAfterIt) {
    XServer x;
    ASSERT_FALSE(x.Display().isEmpty()) << x.Error().toStdString();
    program.UseDisplay(x.Display());
    program.AnswerWithWindows();
    const int run = OpenRun({});
    ASSERT_TRUE(Next().has_value());  // the Windows-version request
    QFile::remove(program.Folder() + "XV.dat");
    ASSERT_TRUE(QDir().mkpath(program.Folder() + "XV.dat/in-the-way"));

    const qint64 pid = program.Run(run).processId();
    ASSERT_TRUE(ClickCloseBox(x, pid));
    WindowWalk walk(x, pid);
    ASSERT_TRUE(walk.Reach(QString::fromUtf16(LoadStringDLLW(24016))))
        << walk.Missed().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return program.Err(run).contains("prompt shown: message 24326"); }))
        << program.Err(run).toStdString();
    program.Terminate(run);
    const QByteArray taken = "stop signal: the close under way goes on";
    ASSERT_TRUE(WaitUntil([&] { return program.Err(run).contains(taken); }))
        << program.Err(run).toStdString();
    ASSERT_TRUE(walk.Answer("")) << walk.Missed().toStdString();  // Enter: Yes, its default

    // A box left for a user keeps the run from ending: the wait gives up, the fixture kills it.
    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    const QByteArray err = program.Err(run);
    EXPECT_EQ(ShownFrom(err, 0).count("message 24326"), 1);
    const QByteArray saveFailed =
        xvui::ProgramString(xvui::IDS_SAVE_FAILED).section(u'\n', 0, 0).trimmed().toUtf8();
    EXPECT_EQ(ShownFrom(err, err.indexOf(taken)),
              (QList<QByteArray>{"message " + saveFailed, "message Can't find server."}))
        << err.toStdString();
    EXPECT_EQ(err.count("stop signal: a box of the close under way dismissed"), 2)
        << err.toStdString();
    EXPECT_FALSE(err.contains("second stop signal"));
    EXPECT_TRUE(QFileInfo(program.Folder() + "XV.dat").isDir());
    EXPECT_TRUE(agent->Quiet(300));  // nothing pushed
    ASSERT_TRUE(WaitUntil([&] { return hides.size() >= 2; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    EXPECT_EQ(hides, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
}

TEST_F(RemoteRunTest, AClientThatNeverAnswersEndsTheRunWithTheNetworkMessage) {
    const int run = program.Start({"OK"}, {"/NAME:pc01"});
    ASSERT_TRUE(Next().has_value());
    ASSERT_TRUE(Next().has_value());
    ASSERT_TRUE(
        program.WaitEnded(run, int(xvui::RemoteSession::kWatchdog.count()) + kProgramWaitMs));
    EXPECT_EQ(program.Prompts(run), QList<QByteArray>{"message 131"});
    EXPECT_EQ(program.Said(run), QStringList{kNetworkUnstable});
    EXPECT_FALSE(program.Err(run).contains("settings window built"));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(hides.empty());
    EXPECT_TRUE(agent->Quiet(200));
}

TEST_F(RemoteRunTest, ARefusedIpcFolderAtTheOpeningEndsTheRunAsTheTimeOutDoes) {
    // Open to others, so no registration can be made in it.
    const QString open = folder.Path() + "open";
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
    ScopedEnv refused{"CORVANE_DIR", open.toUtf8().constData()};
    const int run = program.Start({"OK"}, {"/NAME:pc01"});
    ASSERT_TRUE(program.WaitEnded(run));
    EXPECT_EQ(program.Prompts(run), QList<QByteArray>{"message 131"});
    EXPECT_EQ(program.Said(run), QStringList{kNetworkUnstable});
    EXPECT_FALSE(program.Err(run).contains("settings window built"));
    EXPECT_TRUE(agent->Quiet(200));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(hides.empty());
}

TEST_F(RemoteRunTest, ANameThatCouldRewriteTheCommandGetsItsPacketsButNoTextCommand) {
    // An agent registered under that name (the relay takes any text as a name).
    const QString name = "PC02,VXCLIENT)REMOTE=X(Y";
    agent = std::make_unique<TcpClient>();
    ASSERT_TRUE(agent->Connect(port));
    ASSERT_TRUE(agent->SendText("CNT_REGCLIENT(pc02,agent,?,vmqsvr)" + name));
    auto answer = agent->ReadFrame();
    ASSERT_TRUE(answer && answer->Text() == "client connect success");

    const int run = OpenRun({"Yes"}, nullptr, name);
    ASSERT_TRUE(Next().has_value());  // the Windows-version request
    program.Terminate(run);
    // The close's frames up to its last push, the data file; a text command would be one of them.
    std::vector<QByteArray> got;
    while (got.size() < 3) {
        const auto f = Next();
        ASSERT_TRUE(f.has_value()) << got.size();
        ASSERT_EQ(f->marker, "vmqbn") << f->Text().toStdString();
        got.push_back(f->body.mid(230, 58));
    }
    ASSERT_TRUE(program.WaitEnded(run));
    EXPECT_TRUE(agent->Quiet(500));  // nothing after it
    EXPECT_EQ(got[0], Tag("_REQUEST_XVDLG_INI_FILE_CNT_"));
    EXPECT_EQ(got[1], Tag("_REQUEST_EXCEPTLIST_INI_CNT_"));
    EXPECT_EQ(got[2], Tag("__VXDATFILEHEADER856832582342523458234__").left(58));
}

// The same run in this process, so that a page can be driven: the sample notice page sends its
// text to the client and shows what the client's record said.
class RemotePageTest : public XvuiWindowTest {
protected:
    void SetUp() override {
        XvuiWindowTest::SetUp();
        Install();
        ASSERT_TRUE(agent.Start());
        g_szClientName = "PC01";
    }
    void TearDown() override {
        if (listener) platform::desktop::Unpublish(listener.get());
        listener.reset();
        XvuiWindowTest::TearDown();
        g_szClientName.clear();
        g_bPushDone = 0;
    }

    // A window in server mode over the test's folder; its start timer opens the run.
    void OpenServerWindow() {
        auto folders = xvui::ProgramFolders::InOneFolder(folder.Path());
        folders.serverMode = true;
        window = std::make_unique<CXVUIDlg>(folders);
        QObject::connect(window.get(), &QDialog::finished, [this] { ended = true; });
        window->show();
    }

    ScopedEnv ipc{"CORVANE_DIR", (sockets.Path() + "corvane").toUtf8().constData()};
    ScriptedAgent agent{folder.Path() + "relay/"};
    std::unique_ptr<QWidget> listener;
    std::vector<std::pair<int, int>> hides;
};

QByteArray NoticeRecord(const QString& text) {
    QByteArray record(
        "VXN\0"
        "2.0L"
        "\x1c\x0c\0\0",  // 3100
        12);
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(quint32(Utf16(text).size()), length.data());
    return record + length + Utf16(text);
}

TEST_F(RemotePageTest, TheNoticePageExchangesRecordsWithTheClient) {
    OpenServerWindow();
    for (const char* tag : {"_REQUEST_EXCEPTLIST_INI_SVR_", "_REQUEST_XVDLG_INI_FILE_SVR_"}) {
        auto request = agent.Next();
        ASSERT_TRUE(request.has_value()) << tag;
        ExpectPacket(request->body, "PC01", Tag(tag));
    }
    const QByteArray catalog = folder.Read("XVDlg.ini");
    ASSERT_TRUE(agent.tcp.Send(FromAgent(Tag("_REQUEST_EXCEPTLIST_INI_SVR_") + "[EXCEPT]\r\n")));
    ASSERT_TRUE(agent.tcp.Send(FromAgent(Tag("_REQUEST_XVDLG_INI_FILE_SVR_") + catalog)));
    ASSERT_TRUE(WaitUntil([&] { return window->UiBuilt(); }, kProgramWaitMs));
    ASSERT_TRUE(agent.Next().has_value());  // the Windows-version request
    CXVDialog* page = PageOf(3100);
    ASSERT_NE(page, nullptr);

    // The page's record goes out whole, behind the packet header, through the outgoing ring.
    page->findChild<QLineEdit*>("noticeText")->setText(QStringLiteral("알림 ok"));
    page->findChild<QPushButton*>("sendToClient")->click();
    auto sent = agent.Next();
    ASSERT_TRUE(sent.has_value());
    ExpectPacket(sent->body, "PC01", NoticeRecord(QStringLiteral("알림 ok")));
    EXPECT_TRUE(agent.tcp.Quiet(700));  // handed over once, sent once

    // The client's record of that kind reaches the page and is shown; another kind is not.
    auto* shown = page->findChild<QLabel*>("clientRecord");
    ASSERT_NE(shown, nullptr);
    QByteArray other = NoticeRecord("other");
    other[8] = char(0x1d);
    ASSERT_TRUE(agent.tcp.Send(FromAgent(other + NoticeRecord("client says hi"))));
    ASSERT_TRUE(WaitUntil([&] { return !shown->text().isEmpty(); }));
    EXPECT_EQ(shown->text(), QStringLiteral("클라이언트: client says hi"));
}

// The edited client's data file is the server folder's XV.dat, never this PC's default data
// file, so a missing one is not replaced by the factory default; with folders as the product's
// services give them, the server folder apart and (the default) the program folder itself.
TEST_F(RemotePageTest, TheServerFoldersDataFileIsNeverTheDefaultOne) {
    for (const char* ini : {"[FOLDERS]\nSERVER=1\nVXSERVER=srv\n", "[FOLDERS]\nSERVER=1\n"}) {
        SCOPED_TRACE(ini);
        folder.Write("XVGCode.ini", ini);
        ASSERT_TRUE(QDir().mkpath(folder.Path() + "srv"));
        const xvgcode::ProductFolders product = xvgcode::ReadProductFolders(folder.Path());
        ASSERT_TRUE(product.serverMode);
        const xvui::ProgramFolders folders{folder.Path(), product.product,  product.server,
                                           product.image, product.dataFile, product.serverMode};
        const QString served = folders.server + "XV.dat";
        QFile::remove(served);
        QFile::remove(folders.dataFile);
        ASSERT_TRUE(WriteItems(folders.product + "XVOrg.dat", {{1, 1}, {51, 9}, {1007, 55}}));
        QFile::copy(XVUI_TEST_PAGE, folder.Path() + "XVRec0.dll");

        window = std::make_unique<CXVUIDlg>(folders);
        window->show();
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(agent.Next().has_value());
        ASSERT_TRUE(
            agent.tcp.Send(FromAgent(Tag("_REQUEST_EXCEPTLIST_INI_SVR_") + "[EXCEPT]\r\n")));
        ASSERT_TRUE(agent.tcp.Send(FromAgent(Tag("_REQUEST_XVDLG_INI_FILE_SVR_") +
                                             TestCategory("C", "Tab") +
                                             TestSection("XVRec0.dll", "Rec", 7))));
        ASSERT_TRUE(WaitUntil([&] { return window->UiBuilt(); }, kProgramWaitMs));
        CXVDialog* page = PageOf(7);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Messages(page).filter("load"), QStringList());
        EXPECT_EQ(window->m_nProtectState, 0);
        EXPECT_EQ(g_nRebootDelay, 15);
        EXPECT_EQ(window->LoadSettingsFrom(served), 0);
        EXPECT_EQ(Messages(page).filter("load"), QStringList());

        ASSERT_TRUE(WriteItems(served, {{1, 1}, {51, 4}, {1007, 77}}));
        EXPECT_EQ(window->LoadSettingsFrom(served), 1);
        EXPECT_EQ(Messages(page).filter("load"), QStringList{"load default=0"});
        EXPECT_EQ(page->property("loaded").toInt(), 77);

        // The save goes to the same file, and leaves the change log alone.
        Answer({"OK"});  // no server program to take the password
        page->setProperty("value", 88);
        EXPECT_EQ(window->SaveAll(), 1);
        EXPECT_EQ(ReadItem(served, 1007), 88);
        if (folders.dataFile != served) {
            EXPECT_FALSE(QFile::exists(folders.dataFile));
        }
        EXPECT_FALSE(QFile::exists(folders.product + "Except/VXChange.dat"));
        EXPECT_FALSE(QFile::exists(folder.Path() + "Except/VXChange.dat"));
        window.reset();
        g_nRebootDelay = 15;
    }
}

// The close began while the client's catalogue was awaited: the catalogue that comes during the
// close is written as any reply, but it builds no window and starts no editing.
TEST_F(RemotePageTest, ACatalogueArrivingAfterTheCloseBeganBuildsNothingAndStartsNothing) {
    const QByteArray data = folder.Read("XVOrg.dat") + "client";
    folder.Write("XV.dat", data);
    listener = ListenForHides(hides);
    OpenServerWindow();
    ASSERT_TRUE(agent.Next().has_value());
    ASSERT_TRUE(agent.Next().has_value());
    ASSERT_NE(window->Remote(), nullptr);

    Answer({"Yes"});
    window->close();
    EXPECT_FALSE(window->Remote()->Session().WatchdogArmed());  // no network message later
    const QByteArray catalog = folder.Read("XVDlg.ini") + "; from the client\n";
    ASSERT_TRUE(agent.tcp.Send(FromAgent(Tag("_REQUEST_EXCEPTLIST_INI_SVR_") + "[EXCEPT]\r\n")));
    ASSERT_TRUE(agent.tcp.Send(FromAgent(Tag("_REQUEST_XVDLG_INI_FILE_SVR_") + catalog)));
    // The close ends on a timer. Until the catalogue is in, only posted events are handled (a
    // delivery is one), no timer: on a busy machine the relay may take longer than the close.
    const QDeadlineTimer deadline(kProgramWaitMs);
    while (folder.Read("XVDlg.ini.temp") != catalog && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(folder.Read("XVDlg.ini.temp"), catalog);  // it came while the close ran
    EXPECT_FALSE(ended);
    ASSERT_TRUE(WaitUntil([&] { return ended; }));
    EXPECT_FALSE(window->UiBuilt());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(Asked().isEmpty());
    EXPECT_EQ(folder.Read("XV.dat"), data);
    EXPECT_TRUE(agent.tcp.Quiet(300));  // no Windows-version request, no push
    ASSERT_TRUE(WaitUntil([&] { return !hides.empty(); }));
    EXPECT_EQ(hides, (std::vector<std::pair<int, int>>{{1, 0}}));
}

// The client's catalogue names a page that cannot be loaded, and the close comes while the
// administrator is told so: the settings are not in the pages yet, so nothing is asked and the
// run ends as after No. The build stops there: no further message, no load, no window, no push.
TEST_F(RemotePageTest, ACloseWhileTheBuildTellsOfAPageStopsTheBuildAndEndsAsAfterNo) {
    ASSERT_TRUE(WriteItems(folder.Path() + "XV.dat", {{1, 1}, {1007, 5}}));
    const QByteArray data = folder.Read("XV.dat");
    listener = ListenForHides(hides);
    OpenServerWindow();
    CloseAtFirstMessage({"OK", "Yes", "OK"});
    ASSERT_TRUE(agent.Next().has_value());
    ASSERT_TRUE(agent.Next().has_value());
    QFile::copy(XVUI_TEST_PAGE, folder.Path() + "XVRec0.dll");
    QStringList names;
    const QByteArray catalog = folder.Read("XVDlg.ini") + TestCategory("C", "Tab") +
                               TestSection("XVRec0.dll", "Rec", 7) + UnloadableCategory(2, &names);
    ASSERT_TRUE(agent.tcp.Send(FromAgent(Tag("_REQUEST_EXCEPTLIST_INI_SVR_") + "[EXCEPT]\r\n")));
    ASSERT_TRUE(agent.tcp.Send(FromAgent(Tag("_REQUEST_XVDLG_INI_FILE_SVR_") + catalog)));
    ASSERT_TRUE(agent.Next().has_value());  // the Windows-version request, before the build
    ASSERT_TRUE(WaitUntil([&] { return ended; }));

    const QStringList asked = Asked();
    ASSERT_EQ(asked.size(), 1) << asked.join(" | ").toStdString();
    EXPECT_TRUE(asked[0].contains(names[0]));
    ASSERT_TRUE(shownSinceClose);
    EXPECT_TRUE(shownSinceClose->Shows(window.get()).empty());
    EXPECT_FALSE(window->UiBuilt());
    ASSERT_NE(PageOf(7), nullptr);
    EXPECT_EQ(Messages(PageOf(7)).filter("load"), QStringList());
    EXPECT_EQ(folder.Read("XV.dat"), data);
    EXPECT_TRUE(agent.tcp.Quiet(300));  // no push
    ASSERT_TRUE(WaitUntil([&] { return hides.size() == 2; }));
    EXPECT_EQ(hides, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
}

}  // namespace

namespace {

TEST_F(RemoteRunTest, ASecondStopSignalWhileTheCloseQuestionIsOpenEndsAtOnceWithoutSaving) {
    program.AnswerWithWindows();  // the close question stays open
    const int run = OpenRun({});
    ASSERT_TRUE(Next().has_value());  // the Windows-version request
    const QMap<QString, QByteArray> before = FilesBelow(program.Folder());
    ASSERT_TRUE(before.contains("XVDlg.ini"));
    ASSERT_TRUE(before.contains("XVDlg.ini.temp"));
    ASSERT_TRUE(before.contains("Except/ExcptLst.ini"));

    program.Terminate(run);
    ASSERT_TRUE(WaitUntil([&] { return program.Err(run).contains("prompt shown: message 24326"); },
                          kProgramWaitMs))
        << program.Err(run).toStdString();
    program.Terminate(run);
    ASSERT_TRUE(WaitUntil([&] { return program.Run(run).state() == QProcess::NotRunning; },
                          kProgramWaitMs));
    // Ended at once by the signal, as an unattended stop expects (nothing of the close ran: no
    // file changed, nothing pushed), and said why.
    EXPECT_EQ(program.Run(run).exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(program.Run(run).exitCode(), SIGTERM);
    EXPECT_TRUE(program.Err(run).contains("second stop signal")) << program.Err(run).toStdString();
    EXPECT_EQ(program.Err(run).count("prompt shown: message"), 1);
    EXPECT_EQ(FilesBelow(program.Folder()), before);  // no save wrote or removed anything
    EXPECT_TRUE(agent->Quiet(200));                   // nothing pushed
}

}  // namespace
