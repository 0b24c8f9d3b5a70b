// The component between two processes: this test program and corvane_peer.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QThread>
#include <cstring>

#include "registration.h"
#include "registration_fixture.h"

using ipc_test::Inbox;
using ipc_test::WaitUntil;

namespace {

class TwoProcesses : public CorvaneTest {
protected:
    void SetUp() override {
        CorvaneTest::SetUp();
        // The peer's own sends use the default limit; a slow machine must not fail them.
        corvane::SetDeliveryTimeLimit(std::chrono::seconds(3));
    }
    void TearDown() override {
        if (peer.state() != QProcess::NotRunning) {
            peer.kill();
            peer.waitForFinished(30000);
        }
        CorvaneTest::TearDown();
    }

    // Starts the peer registered as name (echoing to replyTo when given); true once it says
    // it is registered.
    bool StartPeer(const QString& name, const QString& replyTo = QString()) {
        QStringList args{name};
        if (!replyTo.isEmpty()) args << replyTo;
        peer.start(CORVANE_PEER, args);
        if (!peer.waitForStarted(30000)) return false;
        while (!peer.canReadLine()) {
            if (!peer.waitForReadyRead(30000)) return false;
        }
        return peer.readLine() == "ready\n";
    }

    // Ends the peer the orderly way (it unregisters) and returns what it printed after "ready".
    QByteArray StopPeer() {
        peer.closeWriteChannel();
        EXPECT_TRUE(peer.waitForFinished(30000));
        EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(peer.exitCode(), 0);
        return peer.readAllStandardOutput();
    }

    QProcess peer;
};

TEST_F(TwoProcesses, TextsAndBytePacketsCrossAndComeBack) {
    Inbox window;
    auto own = Registered("parent", &window);
    ASSERT_TRUE(StartPeer("peer", "parent"));

    QByteArray packet(4096, '\0');
    for (int i = 0; i < packet.size(); ++i) packet[i] = char(i % 251);
    const std::vector<Variant> sent = {
        Variant::FromText(QString::fromUtf8("VMQ_STATUSMSG(?,a,?,*)CLOSE,한글")),
        Variant::FromBytes(packet),
        Variant::FromText("third"),
        Variant::FromBytes(QByteArray("", 0)),
    };
    auto target = Find("peer");
    ASSERT_TRUE(target);
    for (const Variant& v : sent) EXPECT_EQ(target->Deliver(v), S_OK);

    ASSERT_TRUE(WaitUntil([&] { return window.values.size() >= sent.size(); }));
    EXPECT_EQ(window.values, sent);
    EXPECT_EQ(StopPeer(), QByteArray("got\n").repeated(int(sent.size())));
}

TEST_F(TwoProcesses, ARegistrationWhoseOwnerDiedIsReplacedByTheNextOne) {
    ASSERT_TRUE(StartPeer("vmqsvr"));
    ::kill(pid_t(peer.processId()), SIGKILL);
    ASSERT_TRUE(peer.waitForFinished(30000));

    struct stat st {};
    ASSERT_EQ(::lstat(PathOf("vmqsvr").c_str(), &st), 0) << "the dead owner's file stays";
    EXPECT_FALSE(Find("vmqsvr")) << "a dead registration is not found";

    Inbox window;
    auto own = Registered("vmqsvr", &window);
    auto target = Find("vmqsvr");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Deliver(Variant::FromText("after")), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return !window.values.empty(); }));
    EXPECT_EQ(window.values[0], Variant::FromText("after"));
}

TEST_F(TwoProcesses, TheNewerLiveRegistrationTakesTheNameAndKeepsIt) {
    ASSERT_TRUE(StartPeer("vmqsvr"));
    Inbox window;
    auto own = Registered("vmqsvr", &window);

    auto target = Find("vmqsvr");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Deliver(Variant::FromText("to the newer")), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return !window.values.empty(); }));

    // The older one unregisters on its way out, and must leave the newer one's file alone.
    EXPECT_EQ(StopPeer(), QByteArray()) << "the older registration received something";
    auto again = Find("vmqsvr");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Deliver(Variant::FromText("still here")), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return window.values.size() >= 2; }));
    EXPECT_EQ(window.values[1], Variant::FromText("still here"));
}

// The name belongs to the newest live registration: when a newer one ends, orderly or not, the
// older one that is still alive takes its name back.
class TakeBack : public TwoProcesses {
protected:
    void SetUp() override {
        TwoProcesses::SetUp();
        corvane::Registration::SetTakeBackCheckInterval(std::chrono::milliseconds(100));
    }
    void TearDown() override {
        corvane::Registration::SetTakeBackCheckInterval(std::chrono::seconds(1));
        TwoProcesses::TearDown();
    }
    // True once a text sent to "vmqsvr" reaches window, within ms (only a bound for a failure).
    static bool ReachesWithin(Inbox& window, int ms = 60000) {
        const std::size_t before = window.values.size();
        return WaitUntil(
            [&] {
                auto target = Find("vmqsvr");
                if (!target || FAILED(target->Deliver(Variant::FromText("probe")))) return false;
                return WaitUntil([&] { return window.values.size() > before; }, 200);
            },
            ms);
    }
};

TEST_F(TakeBack, TheOlderLiveRegistrationTakesItsNameBackWhenTheNewerEnds) {
    // Registered once: under ThreadSanitizer no thread may start after the peer was started.
    Inbox window;
    auto own = Registered("vmqsvr", &window);
    for (const bool orderly : {true, false}) {
        window.values.clear();
        ASSERT_TRUE(StartPeer("vmqsvr")) << "the newer one";
        auto target = Find("vmqsvr");
        ASSERT_TRUE(target);
        EXPECT_EQ(target->Deliver(Variant::FromText("to the newer")), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return peer.canReadLine() || peer.waitForReadyRead(10); }));
        EXPECT_EQ(peer.readLine(), "got\n");
        EXPECT_TRUE(window.values.empty()) << "the newer registration has the name";

        if (orderly) {
            EXPECT_EQ(StopPeer(), QByteArray());
        } else {
            ::kill(pid_t(peer.processId()), SIGKILL);
            ASSERT_TRUE(peer.waitForFinished(30000));
        }
        EXPECT_TRUE(ReachesWithin(window)) << (orderly ? "orderly end" : "killed");
    }
}

TEST_F(TakeBack, TheNameGoesToTheNewestOfTheLiveRegistrations) {
    Inbox oldest, middle;
    auto first = Registered("vmqsvr", &oldest);
    auto second = Registered("vmqsvr", &middle);
    ASSERT_TRUE(StartPeer("vmqsvr"));
    EXPECT_EQ(StopPeer(), QByteArray());
    EXPECT_TRUE(ReachesWithin(middle));
    QThread::msleep(300);  // several looks by the oldest one
    auto target = Find("vmqsvr");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Deliver(Variant::FromText("after")), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return middle.values.size() >= 2; }));
    EXPECT_TRUE(oldest.values.empty());

    second.reset();  // then the oldest is the newest left
    EXPECT_TRUE(ReachesWithin(oldest));
}

// Another program's live socket under the name is left alone; once nobody listens on it, the
// name comes back.
TEST_F(TakeBack, AnOutsideRegistrationKeepsTheNameWhileItListens) {
    Inbox window;
    auto own = Registered("vmqsvr", &window);
    const std::string path = PathOf("vmqsvr");
    const std::string bindPath = D().toStdString() + "outside";
    const int outside = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, bindPath.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(outside, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(outside, 16), 0);
    ASSERT_EQ(::rename(bindPath.c_str(), path.c_str()), 0);

    struct stat placed {};
    ASSERT_EQ(::lstat(path.c_str(), &placed), 0);
    QThread::msleep(500);  // several looks
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, placed.st_ino) << "the outside program keeps the name";

    ::close(outside);  // its file stays, dead
    EXPECT_TRUE(ReachesWithin(window));
}

}  // namespace
