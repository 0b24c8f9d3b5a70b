// Large frames, clients that stop reading, and what a removed record keeps.
#include <sys/socket.h>

#include "server_fixture.h"

namespace {

uint32_t Capacity(CBuffer& buffer) {
    std::lock_guard l(buffer.Lock());
    return buffer.GetCapacity();
}

uint32_t Length(CBuffer& buffer) {
    std::lock_guard l(buffer.Lock());
    return buffer.GetLength();
}

QByteArray Pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char(i * 31 + i / 4099);
    return bytes;
}

TEST_F(ServerTest, ASixteenMegabytePacketArrivesWholeBothWays) {
    StartServer();
    auto client = Connect();
    const QByteArray packet = Packet("big", Pattern(16 * 1000 * 1000 - kEnvelopeHeaderBytes));
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet.constData());
    {
        std::jthread writer(
            [&] { EXPECT_TRUE(client->Send(MakeBinaryFrame(bytes, int(packet.size())))); });
        ASSERT_TRUE(WaitFor([&] { return collector.Packets().size() == 1; }, 120000));
    }
    EXPECT_EQ(collector.Packets()[0].targetApp, "big");
    EXPECT_TRUE(collector.Packets()[0].message.Bytes() == packet);

    server->SendBinary(client->PeerKey(), bytes, int(packet.size()));
    auto f = client->ReadFrame(120000);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->marker, "vmqbn");
    EXPECT_TRUE(f->body == packet);
}

// A client that stops reading is cut off once what waits for it would pass the bound; texts to
// everyone still reach the others whole, and the slow one never holds more than the bound.
TEST_F(ServerTest, AClientThatStopsReadingIsRemovedWhileOthersAreServed) {
    StartServer();
    auto slow = Connect();
    auto healthy = Connect();
    const QString slowKey = slow->PeerKey();
    ClientRef slowRecord = server->FindClient(slowKey);
    ASSERT_TRUE(slowRecord);
    slowRecord->SetRegisteredName(u"SLOW");

    const QString big(1 << 20, QChar(u'b'));  // 2 MiB a frame
    constexpr int kTexts = 45;                // well past the bound and every socket buffer
    int whole = 0;
    std::jthread reader([&] {
        for (;;) {
            auto f = healthy->ReadFrame(30000);
            if (!f || f->Text() == "end") return;
            whole += f->Text() == big;
        }
    });
    ClientRef healthyRecord = server->FindClient(healthy->PeerKey());
    ASSERT_TRUE(healthyRecord);
    uint32_t most = 0;
    for (int i = 0; i < kTexts; ++i) {
        server->ForEachClientInParallel([&](ClientContext* c) { server->Send2(c, big); });
        most = std::max(most, Length(slowRecord->sendBuffer));
        // However slowly this machine runs the reader, the healthy client stays far from the bound.
        ASSERT_TRUE(WaitFor([&] { return Length(healthyRecord->sendBuffer) < (8u << 20); }, 60000));
    }
    server->ForEachClientInParallel([&](ClientContext* c) { server->Send2(c, "end"); });
    reader.join();

    EXPECT_EQ(whole, kTexts) << "the others get every text whole";
    EXPECT_EQ(CountEvents(NC_CLIENT_DISCONNECT, slowKey), 1) << "the slow one is removed";
    EXPECT_EQ(CountEvents(NC_CLIENT_DISCONNECT), 1);
    EXPECT_LE(most, CIOCPServer::kMaxWaitingSendBytes);
    EXPECT_FALSE(server->FindClient("SLOW"));
    EXPECT_TRUE(slow->WaitClosed(30000));

    server->Send1("SLOW", "after its removal");  // nothing is kept for it
    EXPECT_EQ(Length(slowRecord->sendBuffer), 0u);
    ASSERT_TRUE(healthy->SendText("PINGPONG(pc,agent,?,vmqsvr)"));
    auto answer = healthy->ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text(), "PINGPONG(?,?,?,vmqcnt)2222");
}

TEST_F(ServerTest, AFrameLargerThanTheBoundIsDroppedAndTheClientKept) {
    StartServer();
    auto client = Connect();
    const QString key = client->PeerKey();
    std::vector<uint8_t> huge(CIOCPServer::kMaxWaitingSendBytes, 0x42);
    server->SendBinary(key, huge.data(), int(huge.size()));
    server->Send1(key, "small");
    auto f = client->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "small");
    EXPECT_EQ(CountEvents(NC_CLIENT_DISCONNECT), 0);
}

// Eight removed agents with 6 MB of a frame each must not keep 48 MB until their records are
// reused: the buffers go when the record is released, whoever removed it.
TEST_F(ServerTest, AReleasedRecordHoldsNoBuffer) {
    StartServer();
    enum class How { kPeerReset, kServerRemoves };
    for (How how : {How::kPeerReset, How::kServerRemoves}) {
        auto client = Connect();
        const QString key = client->PeerKey();
        ClientRef c = server->FindClient(key);
        ASSERT_TRUE(c);
        // Most of a frame that announces 8 MB, and a send that waits for room.
        ASSERT_TRUE(client->Send(RawFrame(8000000, "vmqbn", QByteArray(6000000, 'p'))));
        ASSERT_TRUE(WaitFor([&] { return Length(c->receiveBuffer) >= 6000000; }, 30000));
        const std::vector<uint8_t> packet(16 << 20, 0x33);
        server->SendBinary(key, packet.data(), int(packet.size()));
        ASSERT_GT(Length(c->sendBuffer), 0u) << "the client reads nothing";

        if (how == How::kPeerReset) {
            client->Reset();
        } else {
            server->RemoveStaleClient(c.get(), FALSE);
        }
        ASSERT_TRUE(WaitFor([&] { return CountEvents(NC_CLIENT_DISCONNECT, key) == 1; }));
        EXPECT_TRUE(WaitFor([&] {
            return Capacity(c->receiveBuffer) == 0 && Capacity(c->sendBuffer) == 0;
        })) << int(how)
            << ": receive " << Capacity(c->receiveBuffer) << ", send " << Capacity(c->sendBuffer);
    }
}

// A last frame and the close behind it that are already there when the connection is first read
// come as one readiness report: the short read of the frame must not hide the close.
TEST_F(ServerTest, AFrameAndTheCloseBehindItAreBothSeen) {
    StartServer("[SETUP]\nTHREAD=2\n");
    auto busy = Connect();
    ClientRef held = server->FindClient(busy->PeerKey());
    ASSERT_TRUE(held);
    QString key;
    {
        // A worker waits for this lock; with a worker busy, the listener holds new connections
        // back, so that the next frame and its close are both waiting when it is read.
        std::lock_guard l(held->receiveBuffer.Lock());
        ASSERT_TRUE(busy->SendText("wait(x,x,x,x)"));
        // The bytes are there, so a worker that took the connection's turn stays at the lock.
        ASSERT_TRUE(WaitFor(
            [&] { return held->readState.load() != 0 && server->m_nBusyWorkers.load() == 1; }));
        TcpClient last;
        ASSERT_TRUE(last.Connect(port));
        key = last.PeerKey();
        ASSERT_TRUE(last.SendText("last(x,x,x,x)"));
    }  // closed before the lock is let go
    ASSERT_TRUE(WaitFor([&] { return collector.Texts().contains("last(x,x,x,x)"); }));
    EXPECT_TRUE(WaitFor([&] { return CountEvents(NC_CLIENT_DISCONNECT, key) == 1; }));
    EXPECT_TRUE(WaitGone(key));
}

}  // namespace
