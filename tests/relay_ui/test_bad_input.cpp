// Bad input and faults against the real VMQServer: after each case, healthy agents are still
// served, nothing of theirs is lost, and the relay's memory stays bounded.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include "corvane_message.h"
#include "relay_process.h"

namespace {

// Sends malformed, partial and abusive traffic to a separate VMQServer process and checks after
// each round that a well-behaved agent is still served. The agent's texts travel through the relay
// to a local application in the test process, where both their number and their order are
// compared. RssKiB reads the relay's resident memory from /proc, or gives -1 when it cannot, so
// that growth over a run of bad input can be bounded. The last test kills the relay outright and
// starts another in its place.
long RssKiB(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The relay here is a child process, so the base fixture's StartRelay is not used and its own app
// pointer stays null. The child gets no environment of its own and therefore inherits this
// process's, which is how both sides come to share the IPC folder.
class BadInputTest : public RelayUiTest {
protected:
    void SetUp() override {
        RelayUiTest::SetUp();
        relay = std::make_unique<Relay>("[SETUP]\nPORT=0\n");
        relayPort = relay->Start();
        ASSERT_GT(relayPort, 0) << relay->said.toStdString();
        ASSERT_EQ(ConnectIPC("XVServer", &app), S_OK);
        healthy = Registered(relayPort, "HEALTHY");
    }
    void TearDown() override {
        // The agent goes before the relay it is connected to. The base class then disconnects the
        // IPC while the LocalApp registered with it is still alive, as members are destroyed only
        // after TearDown.
        healthy.reset();
        relay.reset();
        RelayUiTest::TearDown();
    }

    // The healthy agent still gets its keep-alive answer, and its texts reach the application
    // complete and in order.
    void ExpectHealthyServed(const std::string& after) {
        ASSERT_TRUE(healthy->SendText("PINGPONG(HEALTHY,agent,?,vmqsvr)")) << after;
        auto f = healthy->ReadFrame();
        ASSERT_TRUE(f) << after;
        EXPECT_EQ(f->Text(), "PINGPONG(?,?,?,vmqcnt)2222") << after;
        // Nothing clears app.received, so the wait is for five more than before. The loop below
        // rechecks the list from its start: after the second call it holds 0 to 9, and a stray
        // text from a bad client would shift or break that sequence.
        const std::size_t before = app.received.size();
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(healthy->SendText(QString("DATA(HEALTHY,agent,?,XVServer)%1").arg(sent++)));
        }
        ASSERT_TRUE(WaitUntil([&] { return app.received.size() == before + 5; }, 20000)) << after;
        for (std::size_t i = 0; i < app.received.size(); ++i) {
            EXPECT_EQ(app.received[i].Text(), QString("DATA(HEALTHY,agent,?,XVServer)%1").arg(i));
        }
    }

    std::unique_ptr<Relay> relay;
    int relayPort = 0;
    LocalApp app;
    std::unique_ptr<TcpClient> healthy;
    // Runs on across calls, so that each text's number equals its index in app.received.
    int sent = 0;
};

TEST_F(BadInputTest, HealthyAgentsAreServedAfterEveryKindOfBadInput) {
    auto random = [](int n) {
        // The fixed seed gives the same bytes in each run, so a failure can be repeated.
        QByteArray bytes(n, '\0');
        QRandomGenerator rng(42);
        for (char& c : bytes) c = char(rng.bounded(256));
        return bytes;
    };
    // Each case acts on a fresh connection. The odd-length body is the six UTF-16 bytes of "abc"
    // plus one more, 7 in all, which cannot be split into whole two-byte characters.
    struct Case {
        const char* what;
        std::function<void(TcpClient&)> send;
    } cases[] = {
        {"wrong marker", [](TcpClient& c) { c.Send(RawFrame(12, "abcde", "hi")); }},
        {"capital marker", [](TcpClient& c) { c.Send(RawFrame(12, "VMQST", "hi")); }},
        {"length 0", [](TcpClient& c) { c.Send(RawFrame(0, "vmqst", Utf16("x"))); }},
        {"negative length", [](TcpClient& c) { c.Send(RawFrame(-7, "vmqst", Utf16("x"))); }},
        {"length 2 GiB", [](TcpClient& c) { c.Send(RawFrame(int32_t(0x80000000u), "vmqbn", "x")); }},
        {"1 MiB of random bytes", [&](TcpClient& c) { c.Send(random(1 << 20)); }},
        {"one byte per write",
         [](TcpClient& c) {
             for (char b : MakeTextFrame("PINGPONG(slow,agent,?,vmqsvr)")) c.Send(QByteArray(1, b));
         }},
        {"200 frames in one write",
         [](TcpClient& c) {
             QByteArray many;
             for (int i = 0; i < 200; ++i) many += MakeTextFrame("PINGPONG(many,agent,?,vmqsvr)");
             c.Send(many);
         }},
        {"odd lengths", [](TcpClient& c) { c.Send(RawFrame(10 + 7, "vmqst", Utf16("abc") + "Z")); }},
        {"half-open connection", [](TcpClient& c) { c.ShutdownWrite(); }},
        {"reset in the middle of a frame",
         [](TcpClient& c) {
             // 15 bytes end well inside this frame, so "never" must not turn up at the
             // application.
             c.Send(MakeTextFrame("DATA(x,agent,?,XVServer)never").left(15));
             c.Reset();
         }},
    };
    const long rssBefore = RssKiB(relay->process.processId());
    for (const Case& c : cases) {
        // Lives until the end of the iteration, so the healthy agent is checked while the bad
        // connection is still held on this side.
        TcpClient bad;
        ASSERT_TRUE(bad.Connect(relayPort)) << c.what;
        c.send(bad);
        ExpectHealthyServed(c.what);
        // An ASSERT inside the helper returns only from the helper, so the test has to stop
        // itself.
        if (HasFatalFailure()) return;
    }
    const long rssAfter = RssKiB(relay->process.processId());
    EXPECT_LT(rssAfter - rssBefore, 64 * 1024) << "KiB grown: " << rssAfter - rssBefore;
}

TEST_F(BadInputTest, AThousandConnectionsSendingOneBytePerSecond) {
    std::vector<std::unique_ptr<TcpClient>> slow;
    for (int i = 0; i < 1000; ++i) {
        slow.push_back(std::make_unique<TcpClient>());
        ASSERT_TRUE(slow.back()->Connect(relayPort)) << i;
    }
    const QByteArray frame = MakeTextFrame("PINGPONG(slow,agent,?,vmqsvr)");
    for (int second = 0; second < 3; ++second) {
        // Byte 0, then 1, then 2 of the frame: no connection completes a frame, and the relay has
        // to keep 1,000 partial ones.
        for (auto& c : slow) c->Send(frame.mid(second, 1));
        ExpectHealthyServed("while 1,000 connections trickle");
        if (HasFatalFailure()) return;
        QThread::msleep(1000);
    }
}

TEST_F(BadInputTest, AgentsThatResetMidFrameWhileOthersAreUnderLoad) {
    std::atomic<bool> stop{false};
    std::thread resetting([&] {
        while (!stop) {
            TcpClient c;
            if (!c.Connect(relayPort)) continue;
            c.Send(MakeTextFrame("DATA(r,agent,?,XVServer)cut").left(20));
            c.Reset();
        }
    });
    for (int round = 0; round < 20; ++round) {
        ExpectHealthyServed("under resets");
        // This must be a break: returning here would destroy a joinable std::thread, which
        // terminates the whole test program.
        if (HasFatalFailure()) break;
    }
    stop = true;
    resetting.join();
}

TEST_F(BadInputTest, AnApplicationThatStopsReadingDoesNotHoldUpOthers) {
    // A registration that accepts connections but never reads or answers.
    const QString dir = qEnvironmentVariable("CORVANE_DIR");
    const int stuck = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = (dir + "/**Corvane**Stuck").toUtf8();
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(stuck, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // There is no accept call; the kernel completes connections into the listen queue, where
    // whatever is written stays unread.
    ASSERT_EQ(::listen(stuck, 1), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(healthy->SendText(QString("DATA(HEALTHY,agent,?,Stuck)%1").arg(i)));
    }
    ExpectHealthyServed("after texts for an application that never reads");
    ::close(stuck);
}

TEST_F(BadInputTest, ARestartedRelayTakesItsRegistrationBack) {
    ::kill(pid_t(relay->process.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the relay had no chance to withdraw its registration.
    ASSERT_TRUE(relay->process.waitForFinished(5000));
    Relay again("[SETUP]\nPORT=0\n");
    const int port = again.Start();
    ASSERT_GT(port, 0);
    auto agent = Registered(port, "PC01");
    // Goes in by the queue name instead of the TCP port, so it reaches PC01 only if the new relay
    // now owns "vmqsvr".
    SendIPCText("vmqsvr", "ANY(SRV,app,PC01,x)back", 1);
    auto f = agent->ReadFrame();
    ASSERT_TRUE(f) << "the new relay took the name of the killed one";
    EXPECT_EQ(f->Text(), "ANY(SRV,app,PC01,x)back");
}

}  // namespace
