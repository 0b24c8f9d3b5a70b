// Agents to applications on the server PC through the real delivery thread and IPC component.
#include <QCoreApplication>

#include "event_wait.h"
#include "ipc_client.h"
#include "local_app.h"
#include "scoped_env.h"
#include "server_fixture.h"

namespace {

// Runs the real delivery thread beside the server for the length of a test. A frame goes from the
// agent through the server into queue, and DeliveryThreadFunc takes it from there over IPC to app.
class DeliveryTest : public ServerTest {
protected:
    void SetUp() override {
        // Qt permits one application object per process, so later tests find the first one. It
        // keeps references to argc and argv, hence the statics.
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "relay_server_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);  // lives for the whole test program
        }
        g_bStopDelivery = 0;
        delivery = std::thread(DeliveryThreadFunc, &queue);
    }
    void TearDown() override {
        ServerTest::TearDown();
        // The flag is set before the queue is stopped, so that a thread woken by the stop finds it
        // already set. The join must come before the members are destroyed, because destroying a
        // joinable std::thread terminates the program.
        g_bStopDelivery = 1;
        queue.Stop();
        delivery.join();
        g_bStopDelivery = 0;
        if (g_pCorvane) DisconnectIPC();
    }

    SocketFolder ipcFolder;
    // Must stay below ipcFolder, whose path its initialiser uses.
    ScopedEnv ipcDir{"CORVANE_DIR", (ipcFolder.Path() + "corvane").toUtf8().constData()};
    DeliveryQueue queue;
    std::thread delivery;
    LocalApp app;
};

TEST_F(DeliveryTest, TextsAndPacketsReachTheNamedApplicationInOrder) {
    ASSERT_EQ(ConnectIPC("XVServer", &app), S_OK);
    StartServer({}, {}, &queue);
    TcpClient agent;
    ASSERT_TRUE(agent.Connect(port));

    // The first text names an application nobody registered: lost, and the thread goes on.
    ASSERT_TRUE(agent.SendText("DATA(pc01,agent,?,Nobody)lost"));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(agent.SendText(QString("DATA(pc01,agent,?,XVServer)%1").arg(i)));
    }
    const QByteArray packet = Packet("XVServer", QByteArray(1000, '\x42'));
    ASSERT_TRUE(agent.Send(
        MakeBinaryFrame(reinterpret_cast<const uint8_t*>(packet.data()), int(packet.size()))));

    // Fifty texts and one packet make 51. Had the text for Nobody arrived too, the indices below
    // would be off by one.
    ASSERT_TRUE(WaitUntil([&] { return app.received.size() >= 51; })) << app.received.size();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(app.received[i].IsText());
        EXPECT_EQ(app.received[i].Text(), QString("DATA(pc01,agent,?,XVServer)%1").arg(i));
    }
    ASSERT_TRUE(app.received[50].IsBytes());
    EXPECT_EQ(app.received[50].Bytes(), packet);
}

}  // namespace
