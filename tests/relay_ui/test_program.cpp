// The real VMQServer program, started from temporary copies of the program folder.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <memory>
#include <vector>

#include "desktop.h"
#include "registration.h"
#include "relay_process.h"
#include "scoped_env.h"
#include "tcp_client.h"

namespace {

class ProgramTest : public RelayUiTest {};

TEST_F(ProgramTest, AgentsAndLocalApplicationsExchangeTextsAndPackets) {
    Relay relay("[SETUP]\nPORT=0\nRELAYALLOW=127.0.0.1\n");
    const int relayPort = relay.Start();
    ASSERT_GT(relayPort, 0) << relay.said.toStdString();
    LocalApp app;
    ASSERT_EQ(ConnectIPC("VXServer", &app), S_OK);
    LocalApp reflector;  // the second server application told of lost agents
    std::unique_ptr<corvane::Registration> reflectorName;
    ASSERT_EQ(corvane::Registration::Create("**Corvane**Reflector", &reflector, &reflectorName),
              S_OK);

    auto pc01 = Registered(relayPort, "PC01", "127.0.0.2");
    auto pc02 = Registered(relayPort, "PC02", "127.0.0.3");
    auto observer = Registered(relayPort, "#relay", "127.0.0.1");

    ASSERT_TRUE(pc01->SendText("PINGPONG(PC01,agent,?,vmqsvr)"));
    auto f = pc01->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "PINGPONG(?,?,?,vmqcnt)2222");

    // A text to every agent: the observer gets its copy and the broadcast.
    const QString toAll = "ANY(SRV,app,*,x)hello";
    SendIPCText("vmqsvr", toAll, 1);
    for (TcpClient* c : {pc01.get(), pc02.get(), observer.get(), observer.get()}) {
        f = c->ReadFrame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Text(), toAll);
    }
    // A text to one agent, and its observer copy.
    const QString toOne = "ANY(SRV,app,pc01,x)one";
    SendIPCText("vmqsvr", toOne, 1);
    for (TcpClient* c : {pc01.get(), observer.get()}) {
        f = c->ReadFrame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Text(), toOne);
    }
    EXPECT_TRUE(pc02->Quiet(50));

    // A byte packet to the agent its header names, unchanged, and the observer's copy.
    const QByteArray packet = Packet("vmqcnt", QByteArray("payload\0bytes", 13), "PC01");
    SendIPC("vmqsvr", Variant::FromBytes(packet), 1);
    for (TcpClient* c : {pc01.get(), observer.get()}) {
        f = c->ReadFrame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->marker, "vmqbn");
        EXPECT_EQ(f->body, packet);
    }
    SendIPC("vmqsvr", Variant::FromBytes(packet.left(100)), 1);  // no whole header: dropped
    EXPECT_TRUE(pc01->Quiet(50));

    // From an agent to the application: a text and a byte packet, in order.
    ASSERT_TRUE(pc01->SendText("DATA(PC01,agent,?,VXServer)x"));
    const QByteArray up = Packet("VXServer", "upward");
    ASSERT_TRUE(
        pc01->Send(MakeBinaryFrame(reinterpret_cast<const uint8_t*>(up.data()), int(up.size()))));
    ASSERT_TRUE(WaitUntil([&] { return app.received.size() == 2; }));
    EXPECT_EQ(app.received[0].Text(), "DATA(PC01,agent,?,VXServer)x");
    EXPECT_EQ(app.received[1].Bytes(), up);

    // An agent's packet for the relay's own queue name reaches the relay's registration, which
    // sends it on as it sends an application's: to the agent its header names, and the
    // observer. An agent's text for that name is one of the relay's own commands, passed on to
    // nobody.
    const QByteArray across = Packet("vmqsvr", "across", "PC02");
    ASSERT_TRUE(pc01->Send(
        MakeBinaryFrame(reinterpret_cast<const uint8_t*>(across.data()), int(across.size()))));
    for (TcpClient* c : {pc02.get(), observer.get()}) {
        f = c->ReadFrame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->marker, "vmqbn");
        EXPECT_EQ(f->body, across);
    }
    ASSERT_TRUE(pc01->SendText("ANY(PC01,agent,PC02,vmqsvr)ANY(PC01,agent,PC02,x)hi"));
    EXPECT_TRUE(pc02->Quiet(200));
    EXPECT_TRUE(observer->Quiet(50));
    EXPECT_EQ(app.received.size(), 2u);

    // A lost agent is announced with its registered name; one that never registered, without.
    pc02->Reset();
    ASSERT_TRUE(
        WaitUntil([&] { return app.received.size() == 3 && reflector.received.size() == 1; }));
    EXPECT_EQ(app.received[2].Text(), "VMQ_STATUSMSG(?,vmqsvr,?,*)CLOSE,PC02");
    EXPECT_EQ(reflector.received[0].Text(), "VMQ_STATUSMSG(?,vmqsvr,?,*)CLOSE,PC02");
    TcpClient anonymous;
    ASSERT_TRUE(anonymous.Connect(relayPort));
    anonymous.Reset();
    ASSERT_TRUE(
        WaitUntil([&] { return app.received.size() == 4 && reflector.received.size() == 2; }));
    EXPECT_EQ(app.received[3].Text(), "VMQ_STATUSMSG(?,vmqsvr,?,*)CLOSE,");
    EXPECT_EQ(reflector.received[1].Text(), "VMQ_STATUSMSG(?,vmqsvr,?,*)CLOSE,");
}

TEST_F(ProgramTest, StopsCleanlyOnTermWithAgentsConnected) {
    Relay relay("[SETUP]\nPORT=0\n");
    relay.folder.Write("ServerLogOption.ini", "[SETUP]\nUSEDEBUG=1\nDEBUGPATH=C:\\VmqLog\n");
    const int relayPort = relay.Start();
    ASSERT_GT(relayPort, 0);
    auto agent = Registered(relayPort, "PC01");
    ::kill(pid_t(relay.process.processId()), SIGTERM);
    ASSERT_TRUE(relay.process.waitForFinished(60000));
    EXPECT_EQ(relay.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(relay.process.exitCode(), 0);
    EXPECT_TRUE(agent->WaitClosed());
    EXPECT_TRUE(QDir(folder.Path() + "drives/c/VmqLog").exists())
        << "the log folder is made below the drive root";
}

TEST_F(ProgramTest, ShowAndHideFromASecondStartEndAtOnce) {
    // No relay runs: the command ends at once and serves nothing.
    Relay command("[SETUP]\nPORT=0\n");
    command.process.start(command.folder.Path() + "VMQServer", {"/show"});
    ASSERT_TRUE(command.process.waitForFinished(60000));
    EXPECT_EQ(command.process.exitCode(), 0);

    StartRelay();  // in this process, hidden
    ASSERT_FALSE(Frame()->isVisible());
    auto run = [&](const char* argument) {
        QProcess second;
        second.start(command.folder.Path() + "VMQServer", {argument});
        // Our window answers on this thread, so keep the event loop running meanwhile.
        // Generous: a sanitizer build of the program starts slowly on a loaded machine.
        // The event loop may see the end first; waitForFinished is false once it has.
        const auto ended = [&] {
            return second.state() == QProcess::NotRunning || second.waitForFinished(1);
        };
        // (Each waitForFinished that times out sets the error to Timedout; only a failed start
        // matters here.)
        return WaitUntil(ended, 60000) && second.error() != QProcess::FailedToStart &&
               second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    };
    ASSERT_TRUE(run("/show"));
    EXPECT_TRUE(Frame()->isVisible());
    ASSERT_TRUE(run("/hide"));
    EXPECT_FALSE(Frame()->isVisible());
    ASSERT_TRUE(run("/show"));
    EXPECT_TRUE(Frame()->isVisible());
}

// The periodic restart starts the relay by its full path: a folder name is no command.
TEST_F(ProgramTest, AFolderNamedLikeASwitchIsNoSwitch) {
    Relay relay("[SETUP]\nPORT=0\n", "showroom/hideki/");
    const int port = relay.Start();
    ASSERT_GT(port, 0) << relay.said.toStdString();
    auto agent = Registered(port, "PC01");
    EXPECT_EQ(relay.process.state(), QProcess::Running);
}

// However long the path to its folder, the relay reads its settings there, never from the
// folder it was started in.
TEST_F(ProgramTest, SettingsComeFromALongProgramFolderNeverTheCurrentOne) {
    QString deep;
    for (int i = 0; deep.size() < 300; ++i)
        deep += QStringLiteral("a folder of the relay %1/").arg(i);
    Relay relay("[SETUP]\nPORT=0\nVMQNAME=own\n", deep);
    relay.folder.Write("VMQServer.ini", "[SETUP]\nPORT=0\nVMQNAME=decoy\n");
    relay.workingFolder = relay.folder.Path();
    const int port = relay.Start();
    ASSERT_GT(port, 0) << relay.said.toStdString();
    EXPECT_TRUE(QFile::exists(sockets.Path() + "ipc/**Corvane**own"));
    EXPECT_FALSE(QFile::exists(sockets.Path() + "ipc/**Corvane**decoy"));
}

TEST_F(ProgramTest, TheStartLineNamesThePortAndBothFolders) {
    Relay relay("[SETUP]\nPORT=0\n");
    const int port = relay.Start();
    ASSERT_GT(port, 0) << relay.said.toStdString();
    EXPECT_TRUE(relay.said.contains(QStringLiteral("VMQServer: listening on port %1 (every "
                                                   "interface), IPC folder %2ipc, session folder "
                                                   "%2session\n")
                                        .arg(port)
                                        .arg(sockets.Path())
                                        .toUtf8()))
        << relay.said.toStdString();
}

// A folder open to others switches a function off; that is said on stderr, whatever the traces.
TEST_F(ProgramTest, RefusedFoldersAreReportedOnStderr) {
    const QString open = folder.Path() + "open";
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
    const QByteArray refused = " refused: open to group or others";
    {
        ScopedEnv session("PCVESTRA_SESSION_DIR", open.toUtf8().constData());
        for (const char* command : {"/show", "/hide"}) {
            Relay second("[SETUP]\nPORT=0\n");
            second.process.start(second.dir + "VMQServer", {command});
            ASSERT_TRUE(second.process.waitForFinished(30000));
            EXPECT_EQ(second.process.exitCode(), 1) << command;
            const QByteArray said = second.process.readAllStandardError();
            EXPECT_TRUE(said.contains("VMQServer: " + QByteArray(command) +
                                      " not passed on: session folder " + open.toUtf8() + refused +
                                      "\n"))
                << said.toStdString();
        }
    }
    ScopedEnv ipc("CORVANE_DIR", open.toUtf8().constData());
    Relay relay("[SETUP]\nPORT=0\n");
    const int port = relay.Start();
    ASSERT_GT(port, 0) << "agents are still served";
    EXPECT_TRUE(relay.said.contains("VMQServer: IPC folder " + open.toUtf8() + refused +
                                    "; local applications cannot reach the relay\n"))
        << relay.said.toStdString();
    EXPECT_TRUE(relay.said.contains(", IPC folder none, ")) << relay.said.toStdString();
}

// A port the relay cannot listen on: the line names the port and the system's reason, and the
// copy ends with status 1 without taking the queue name. The port held by a live relay is the
// case that matters most: the name stays with the relay that serves the agents, whose socket
// file is never replaced. Every copy of the table waits out the same retry time, so they start
// together.
TEST_F(ProgramTest, ACopyThatCannotListenEndsWithTheReasonAndLeavesTheQueueName) {
    Relay serving("[SETUP]\nPORT=0\n");
    const int servingPort = serving.Start();
    ASSERT_GT(servingPort, 0) << serving.said.toStdString();
    auto agent = Registered(servingPort, "PC01");
    const QString nameFile = sockets.Path() + "ipc/**Corvane**vmqsvr";
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(nameFile).constData(), &before), 0);

    PortHolder holder;
    ASSERT_GT(holder.port, 0);

    struct Case {
        int port;
        const char* reason;
    };
    std::vector<Case> cases = {{servingPort, "bind: Address already in use"},
                               {holder.port, "bind: Address already in use"}};
    // Root may bind any port; for another user a port below the unprivileged start is refused.
    QFile start("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    const int firstFree = start.open(QIODevice::ReadOnly) ? start.readAll().trimmed().toInt() : 0;
    if (::geteuid() != 0 && firstFree > 1) {
        cases.push_back({firstFree - 1, "bind: Permission denied"});
    } else {
        std::printf("[   NOTE   ] privileged-port case not run: root, or no privileged ports\n");
    }
    std::vector<std::unique_ptr<Relay>> relays;
    for (const Case& c : cases) {
        relays.push_back(
            std::make_unique<Relay>(QString("[SETUP]\nPORT=%1\n").arg(c.port).toUtf8()));
        relays.back()->folder.Write("ServerLogOption.ini",
                                    "[SETUP]\nUSEDEBUG=1\nDEBUGPATH=C:\\VmqLog\n");
        relays.back()->Launch();
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Relay& copy = *relays[i];
        const QByteArray line = QString(
                                    "VMQServer: cannot listen on port %1: %2; ending without "
                                    "taking the queue name \"vmqsvr\"\n")
                                    .arg(cases[i].port)
                                    .arg(cases[i].reason)
                                    .toUtf8();
        EXPECT_TRUE(copy.Says(line, 30000)) << copy.said.toStdString();
        // (Checked on: a copy that runs on must not hold the name either.)
        EXPECT_TRUE(copy.process.waitForFinished(30000)) << "the copy ends";
        if (copy.process.state() == QProcess::NotRunning) {
            EXPECT_EQ(copy.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(copy.process.exitCode(), 1);
        }
        copy.said += copy.process.readAllStandardError();
        EXPECT_FALSE(copy.said.contains("listening on port")) << copy.said.toStdString();
    }
    // Their debug logs (in one folder) say it too.
    const QDir logs(folder.Path() + "drives/c/VmqLog");
    QByteArray logged;
    for (const QString& name : logs.entryList({"VMQCNTLOG_*.log"}, QDir::Files)) {
        QFile log(logs.filePath(name));
        if (log.open(QIODevice::ReadOnly)) logged += log.readAll();
    }
    for (const Case& c : cases) {
        EXPECT_TRUE(logged.contains(
            QString("Cannot listen on port %1: %2; ending").arg(c.port).arg(c.reason).toUtf8()))
            << logged.toStdString();
    }

    // The serving relay kept its name all along: its own socket file, never replaced, and a
    // local application's text still reaches its agent.
    EXPECT_EQ(serving.process.state(), QProcess::Running);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(nameFile).constData(), &after), 0);
    EXPECT_TRUE(after.st_dev == before.st_dev && after.st_ino == before.st_ino)
        << "the queue name's socket was replaced";
    SendIPCText("vmqsvr", "ANY(SRV,app,PC01,x)still served", 1);
    auto f = agent->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "ANY(SRV,app,PC01,x)still served");
}

// A copy that gets the port within its wait takes the queue name, also from a live relay: so a
// periodic restart, whose new copy waits for the old one's port, takes over as it should.
TEST_F(ProgramTest, ACopyThatGetsThePortWithinItsWaitTakesTheQueueName) {
    Relay older("[SETUP]\nPORT=0\n");
    const int olderPort = older.Start();
    ASSERT_GT(olderPort, 0) << older.said.toStdString();
    auto olderAgent = Registered(olderPort, "PC01");

    PortHolder holder;
    const int port = holder.port;
    ASSERT_GT(port, 0);

    Relay newer(QString("[SETUP]\nPORT=%1\n").arg(port).toUtf8());
    {
        ScopedEnv traces("PCVESTRA_TRACE", "1");  // to see it begin its wait
        newer.Launch();
    }
    ASSERT_TRUE(newer.Says(QString("cannot listen on port %1 yet: bind: Address already in use; "
                                   "retrying for up to 10000 ms\n")
                               .arg(port)
                               .toUtf8(),
                           30000))
        << newer.said.toStdString();
    holder.Release();
    ASSERT_TRUE(newer.Says(QString("listening on port %1 ").arg(port).toUtf8(), 30000))
        << newer.said.toStdString();
    auto newerAgent = Registered(port, "PC01");
    SendIPCText("vmqsvr", "ANY(SRV,app,PC01,x)to the newer", 1);
    auto f = newerAgent->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "ANY(SRV,app,PC01,x)to the newer");
    EXPECT_TRUE(olderAgent->Quiet(50));
}

// USEDEBUG=1 with a log folder that cannot be made: the log is off, and stderr names the step
// that failed and its reason. Root passes over permission bits, so the table holds faults that
// bind root as well, and the read-only parent only for another user.
TEST_F(ProgramTest, AnUnwritableDebugLogFolderIsReportedOnStderr) {
    const QString drives = folder.Path() + "drives/c/";
    folder.Write("drives/c/blocker", "a file where the log's parent folder should be");
    ASSERT_TRUE(QFile::link(drives + "nowhere", drives + "gone"));
    struct Case {
        const char* setting;  // DEBUGPATH
        QString failedStep;   // its folder is the one mkdir names
    };
    std::vector<Case> cases = {
        {"C:\\blocker\\log", "mkdir " + drives + "blocker/log: Not a directory"},
        {"C:\\gone", "mkdir " + drives + "gone: File exists"},
    };
    if (::geteuid() != 0) {
        ASSERT_TRUE(QDir().mkpath(drives + "locked"));
        ASSERT_TRUE(QFile::setPermissions(drives + "locked", QFile::ReadOwner | QFile::ExeOwner));
        cases.push_back({"C:\\locked\\log", "mkdir " + drives + "locked/log: Permission denied"});
    } else {
        std::printf("[   NOTE   ] read-only-parent case not run: root passes over it\n");
    }
    for (const Case& c : cases) {
        Relay relay("[SETUP]\nPORT=0\n");
        relay.folder.Write("ServerLogOption.ini",
                           QByteArray("[SETUP]\nUSEDEBUG=1\nDEBUGPATH=") + c.setting + "\n");
        const int port = relay.Start();
        EXPECT_GT(port, 0) << "the relay runs on without its log";
        const QString dir = c.failedStep.section(' ', 1).section(':', 0, 0);
        EXPECT_TRUE(relay.Says(("VMQServer: debug log folder " + dir +
                                " cannot be made: " + c.failedStep + "; nothing is logged\n")
                                   .toUtf8(),
                               30000))
            << c.setting << "\n"
            << relay.said.toStdString();
    }
    QFile::setPermissions(drives + "locked",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Without workers nothing is served: the start says so instead of only "listening".
TEST_F(ProgramTest, NoWorkerThreadsIsReportedOnStderr) {
    Relay relay("[SETUP]\nPORT=0\nTHREAD=0\n");
    ASSERT_GT(relay.Start(), 0) << relay.said.toStdString();
    QDeadlineTimer deadline(30000);
    const QByteArray line = "VMQServer: no worker threads run (THREAD=0); agents are not served\n";
    while (!relay.said.contains(line) && !deadline.hasExpired()) {
        relay.process.waitForReadyRead(100);
        relay.said += relay.process.readAllStandardError();
    }
    EXPECT_TRUE(relay.said.contains(line)) << relay.said.toStdString();

    Relay served("[SETUP]\nPORT=0\nTHREAD=1\n");
    ASSERT_GT(served.Start(), 0) << served.said.toStdString();
    served.process.waitForReadyRead(300);
    served.said += served.process.readAllStandardError();
    EXPECT_FALSE(served.said.contains("no worker threads")) << served.said.toStdString();
}

// A second relay takes the queue name while it runs; once it ends, the first one has it back.
TEST_F(ProgramTest, TheFirstRelayGetsItsQueueNameBackWhenASecondEnds) {
    Relay first("[SETUP]\nPORT=0\n");
    const int port = first.Start();
    ASSERT_GT(port, 0);
    auto agent = Registered(port, "PC01");
    Relay second("[SETUP]\nPORT=0\n");
    const int secondPort = second.Start();
    ASSERT_GT(secondPort, 0);
    auto other = Registered(secondPort, "PC01");

    SendIPCText("vmqsvr", "ANY(SRV,app,PC01,x)to the second", 1);
    auto f = other->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "ANY(SRV,app,PC01,x)to the second");
    EXPECT_TRUE(agent->Quiet(50));

    ::kill(pid_t(second.process.processId()), SIGTERM);
    ASSERT_TRUE(second.process.waitForFinished(60000));
    // The take-back follows the removal of the second one's socket; a loaded machine may
    // take a while.
    ASSERT_TRUE(ReachesThroughTheQueueName(*agent, "ANY(SRV,app,PC01,x)back"));
    f = agent->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "ANY(SRV,app,PC01,x)back");
}

TEST_F(ProgramTest, MultipleInstanceZeroTakesOverAndOneRunsBeside) {
    Relay first("[SETUP]\nPORT=0\n[INSTANCE]\nMUTIPLEINSTANCE=0\n");
    ASSERT_GT(first.Start(), 0);
    Relay second("[SETUP]\nPORT=0\n[INSTANCE]\nMUTIPLEINSTANCE=0\n");
    ASSERT_GT(second.Start(), 0) << second.said.toStdString();
    EXPECT_TRUE(first.process.waitForFinished(60000)) << "the running relay was asked to close";
    EXPECT_EQ(first.process.exitCode(), 0);

    Relay third("[SETUP]\nPORT=0\n[INSTANCE]\nMUTIPLEINSTANCE=1\n");
    ASSERT_GT(third.Start(), 0);
    EXPECT_FALSE(second.process.waitForFinished(500)) << "side by side";

    // The tray launcher's goodbye to the server programs does not close the relay.
    EXPECT_EQ(platform::desktop::BroadcastMessage("PCVESTRA3.0*HIDE", 99, 99), 2) << "both reached";
    EXPECT_FALSE(second.process.waitForFinished(500));
    EXPECT_FALSE(third.process.waitForFinished(1));
}

TEST_F(ProgramTest, APeriodicRestartStartsANewCopyThatTakesThePort) {
    const int fixedPort = FreePort();
    Relay relay(QString("[SETUP]\nPORT=%1\nRERUN=10001\n").arg(fixedPort).toUtf8());
    ASSERT_EQ(relay.Start(), fixedPort);
    ASSERT_TRUE(relay.process.waitForFinished(60000)) << "the old copy closes itself";
    // The new copy, started before the old one let go, waits for the port.
    auto agent = std::make_unique<TcpClient>();
    ASSERT_TRUE(WaitUntil(
        [&] {
            agent = std::make_unique<TcpClient>();
            return agent->Connect(fixedPort);
        },
        60000));
    ASSERT_TRUE(agent->SendText("PINGPONG(pc,agent,?,vmqsvr)"));
    auto f = agent->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "PINGPONG(?,?,?,vmqcnt)2222");
    // And it holds the queue name: a local application's text reaches its agent. (It registers
    // the name just after it gets the port; allow for a slow machine.)
    ASSERT_TRUE(agent->SendText("CNT_REGCLIENT(PC01,agent,?,vmqsvr)PC01"));
    f = agent->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "client connect success");
    ASSERT_TRUE(ReachesThroughTheQueueName(*agent, "ANY(SRV,app,PC01,x)to the new copy"));
    f = agent->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "ANY(SRV,app,PC01,x)to the new copy");
    // Close the new copy before it restarts again.
    auto window = platform::desktop::FindWindow("VMQ_IOCP_SERVER", 30000);
    ASSERT_TRUE(window);
    EXPECT_TRUE(platform::desktop::CloseWindow(*window, true, 30000));
}

}  // namespace
