// The real VMQServer program, started from temporary copies of the program folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "desktop.h"
#include "registration.h"
#include "relay_process.h"

namespace {

// A port that nothing listens on right now.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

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
    ASSERT_TRUE(relay.process.waitForFinished(10000));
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
    ASSERT_TRUE(command.process.waitForFinished(5000));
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

TEST_F(ProgramTest, MultipleInstanceZeroTakesOverAndOneRunsBeside) {
    Relay first("[SETUP]\nPORT=0\n[INSTANCE]\nMUTIPLEINSTANCE=0\n");
    ASSERT_GT(first.Start(), 0);
    Relay second("[SETUP]\nPORT=0\n[INSTANCE]\nMUTIPLEINSTANCE=0\n");
    ASSERT_GT(second.Start(), 0) << second.said.toStdString();
    EXPECT_TRUE(first.process.waitForFinished(10000)) << "the running relay was asked to close";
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
    ASSERT_TRUE(relay.process.waitForFinished(20000)) << "the old copy closes itself";
    // The new copy, started before the old one let go, waits for the port.
    auto agent = std::make_unique<TcpClient>();
    ASSERT_TRUE(WaitUntil(
        [&] {
            agent = std::make_unique<TcpClient>();
            return agent->Connect(fixedPort);
        },
        15000));
    ASSERT_TRUE(agent->SendText("PINGPONG(pc,agent,?,vmqsvr)"));
    auto f = agent->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "PINGPONG(?,?,?,vmqcnt)2222");
    // Close the new copy before it restarts again.
    auto window = platform::desktop::FindWindow("VMQ_IOCP_SERVER", 30000);
    ASSERT_TRUE(window);
    EXPECT_TRUE(platform::desktop::CloseWindow(*window, true, 30000));
}

}  // namespace
