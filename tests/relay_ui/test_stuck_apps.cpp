// The real VMQServer beside applications on the server PC that stop reading or answer slowly:
// the others keep receiving, the delivery queue stays bounded and says what it dropped, and
// SIGTERM still ends the program promptly.
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <thread>

#include "../corvane/ipc_test_util.h"
#include "frame_reader.h"
#include "relay_process.h"

using namespace std::chrono_literals;

namespace {

class StuckAppTest : public RelayUiTest {
protected:
    void SetUp() override {
        RelayUiTest::SetUp();
        ::mkdir((sockets.Path() + "ipc").toUtf8().constData(), 0700);
    }
    std::string PathOf(const QString& name) const {
        return ipc_test::SocketPath(sockets.Path() + "ipc/", name);
    }
    // A byte packet frame from an agent for the application app.
    static QByteArray PacketFrame(const QString& app, qsizetype payloadBytes, char fill = 'p') {
        const QByteArray packet = Packet(app, QByteArray(payloadBytes, fill));
        return MakeBinaryFrame(reinterpret_cast<const uint8_t*>(packet.constData()),
                               int(packet.size()));
    }
    // SIGTERM, then how long the program took to end; a minute when it did not.
    static std::chrono::milliseconds Terminate(Relay& relay) {
        const auto start = std::chrono::steady_clock::now();
        ::kill(pid_t(relay.process.processId()), SIGTERM);
        if (!relay.process.waitForFinished(60000)) return 60s;
        EXPECT_EQ(relay.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(relay.process.exitCode(), 0);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }
};

TEST_F(StuckAppTest, SigtermWithASlowApplicationAndPacketsQueuedForItEndsPromptly) {
    Relay relay("[SETUP]\nPORT=0\n");
    const int relayPort = relay.Start();
    ASSERT_GT(relayPort, 0) << relay.said.toStdString();
    // Each answer comes well within the delivery limit (3 s), so that no delivery fails on its
    // own, even on a loaded machine: a failed one would leave the application aside and drop
    // what is queued for it.
    ipc_test::SlowApplication slow(PathOf("Slow"), 1500);
    ASSERT_TRUE(slow.Ok());

    auto agent = Registered(relayPort, "PC01");
    const QByteArray frame = PacketFrame("Slow", 1024 * 1024);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(agent->Send(frame));
    EXPECT_TRUE(WaitUntil([&] { return slow.records.load() >= 2; }));
    const int beforeStop = slow.records.load();
    const auto took = Terminate(relay);
    slow.Stop();
    // The ten or so answers still to come, 1.5 s each, would hold it for a quarter of a minute.
    EXPECT_LT(took, 10s);
    EXPECT_LE(slow.records.load(), beforeStop + 1) << "packets were delivered after the stop";
}

TEST_F(StuckAppTest, AHealthyApplicationKeepsReceivingWhileAnotherIsStuck) {
    Relay relay("[SETUP]\nPORT=0\n");
    const int relayPort = relay.Start();
    ASSERT_GT(relayPort, 0) << relay.said.toStdString();
    ipc_test::RawRegistration stuck(PathOf("Stuck"));  // accepts, never reads
    ASSERT_TRUE(stuck.Ok());
    std::atomic<bool> stop{false};
    std::thread receiver(
        [&] { ipc_test::ServeQuietly(stuck, ipc_test::kQuietReceivers[1], stop); });
    LocalApp healthy;
    ASSERT_EQ(ConnectIPC("Healthy", &healthy), S_OK);

    auto agent = Registered(relayPort, "PC01");
    const QByteArray toStuck = PacketFrame("Stuck", 64 * 1024);
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(agent->Send(toStuck));
        ASSERT_TRUE(agent->SendText(QString("DATA(PC01,agent,?,Healthy)%1").arg(i)));
    }
    const auto start = std::chrono::steady_clock::now();
    const bool all = WaitUntil([&] { return healthy.received.size() >= 30; }, 60000);
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    receiver.join();
    ASSERT_TRUE(all) << healthy.received.size();
    // Waiting a delivery limit (3 s) behind every stuck packet would take a minute and a half.
    EXPECT_LT(took, 15s);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(healthy.received[std::size_t(i)].Text(),
                  QString("DATA(PC01,agent,?,Healthy)%1").arg(i));
    }
    EXPECT_LT(Terminate(relay), 10s);
}

TEST_F(StuckAppTest, WhatPassesTheQueueBoundIsDroppedWithALogLineNamingTheTarget) {
    Relay relay("[SETUP]\nPORT=0\n");
    relay.folder.Write("ServerLogOption.ini", "[SETUP]\nUSEDEBUG=1\nDEBUGPATH=C:\\VmqLog\n");
    const int relayPort = relay.Start();
    ASSERT_GT(relayPort, 0) << relay.said.toStdString();
    // A slow application keeps the delivery thread busy while the queue fills; its answers come
    // well within the delivery limit (3 s), or it would be left aside and its items dropped at
    // once instead of filling the queue.
    ipc_test::SlowApplication slow(PathOf("Slow"), 1000);
    ASSERT_TRUE(slow.Ok());

    // 350 MiB of packets against a bound of 256 MiB.
    auto agent = Registered(relayPort, "PC01");
    const QByteArray frame = PacketFrame("Slow", 64 * 1024 - 230);
    for (int i = 0; i < 5600; ++i) ASSERT_TRUE(agent->Send(frame)) << i;
    const QString logFolder = folder.Path() + "drives/c/VmqLog";
    const auto logged = [&] {
        QByteArray all;
        for (QDirIterator it(logFolder, {"*.log"}, QDir::Files); it.hasNext();) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly)) all += f.readAll();
        }
        return all;
    };
    EXPECT_TRUE(WaitUntil(
        [&] { return logged().contains("##Queue Full, Message Dropped##\t[App(Slow)]"); }, 60000))
        << logged().left(2000).toStdString();
    const auto took = Terminate(relay);
    slow.Stop();
    EXPECT_LT(took, 10s);
}

}  // namespace
