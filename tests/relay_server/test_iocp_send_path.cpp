// The send path: framing, counters, the bypass list and large sends, on real sockets.
#include <sys/socket.h>

#include <atomic>
#include <set>

#include "server_fixture.h"

namespace {

TEST_F(ServerTest, SendsFrameTextsAndPacketsAndCountThem) {
    StartServer();
    auto client = Connect();
    const QString key = client->PeerKey();

    // Nine characters make 18 bytes of UTF-16. The count in the first four bytes leaves itself
    // out: 10 further header bytes plus 18 text bytes give 28, while 32 bytes travel.
    server->Send1(key, "123456789");
    QByteArray head = client->Read(14);
    ASSERT_EQ(head.size(), 14);
    uint32_t n;
    std::memcpy(&n, head.constData(), 4);
    EXPECT_EQ(n, 28u);
    EXPECT_EQ(client->Read(18), Utf16("123456789"));

    QByteArray packet(100, '\x7f');
    server->SendBinary(key, reinterpret_cast<const uint8_t*>(packet.data()), 100);
    auto f = client->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->marker, "vmqbn");
    EXPECT_EQ(f->body, packet);

    ClientRef c = server->FindClient(key);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->messagesSent.load(), 2u);
    // The expected total is 114. The text frame alone is 32 bytes on the wire and the packet
    // another 100 at least, so this counter is not a count of wire bytes.
    EXPECT_EQ(c->bytesSent.load(), 14u + 100u);
}

TEST_F(ServerTest, SendsToUnknownNamesAndNullRecordsDoNothing) {
    StartServer();
    auto client = Connect();
    server->Send1("nobody", "x");
    server->Send2(nullptr, "x");
    server->SendBinary("nobody", reinterpret_cast<const uint8_t*>("x"), 1);
    // The connected client is the witness: a send that fell through to some existing record would
    // show up here.
    EXPECT_TRUE(client->Quiet(100));
}

TEST_F(ServerTest, ABypassEntryWithholdsEveryTextThatHoldsIt) {
    // COUNT=3 covers the keys 0 to 2, and key 1 is empty on purpose. An empty string is found in
    // every text, so if it became an entry, "passes" would be withheld too.
    StartServer("[BYPASS]\nCOUNT=3\n0=PINGPONG\n1=\n2=SECRET\n");
    auto client = Connect();
    const QString key = client->PeerKey();
    ClientRef c = server->FindClient(key);
    server->Send1(key, "PINGPONG(?,?,?,vmqcnt)2222");
    server->Send2(c.get(), "x SECRET y");
    server->Send1(key, "passes");
    // The first frame to arrive must already be "passes". As frames to one client keep their
    // order, this shows that both earlier texts were withheld, without waiting for a timeout.
    auto f = client->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "passes");
    EXPECT_EQ(c->messagesSent.load(), 1u) << "withheld texts are not counted";
    // Byte packets know no bypass.
    const QByteArray packet("PINGPONG");
    server->SendBinary(key, reinterpret_cast<const uint8_t*>(packet.data()), int(packet.size()));
    f = client->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->body, packet);
}

TEST_F(ServerTest, TheMarkerIsPartOfTheBypassSearch) {
    StartServer("[BYPASS]\nCOUNT=1\n0=vmqst\n");
    auto client = Connect();
    // The text itself does not hold "vmqst"; only the marker in front of it does. One such entry
    // therefore silences every text to every client.
    server->Send1(client->PeerKey(), "anything");
    EXPECT_TRUE(client->Quiet(150));
}

TEST_F(ServerTest, LargeSendsArriveWholeAndFramesNeverInterleave) {
    StartServer();
    auto client = Connect();
    const QString key = client->PeerKey();

    // 300000 bytes of text and a 1 MiB packet, while another thread sends small texts.
    QString big(150000, QChar(u'a'));
    // Patterned contents, so that a lost or misplaced piece shows up and not just a wrong length:
    // the letters repeat every 26 characters, the packet bytes every 256.
    for (int i = 0; i < big.size(); ++i) big[i] = QChar(u'a' + i % 26);
    QByteArray packet(1 << 20, '\0');
    for (int i = 0; i < packet.size(); ++i) packet[i] = char(i * 7);

    constexpr int kSmall = 200;
    std::thread other([&] {
        for (int i = 0; i < kSmall; ++i) server->Send1(key, QString("small %1").arg(i));
    });
    server->Send1(key, big);
    server->SendBinary(key, reinterpret_cast<const uint8_t*>(packet.data()), int(packet.size()));
    // Nothing has been read so far, so all sends must return without waiting for the peer to take
    // the data. The join also ends the use of the captured locals.
    other.join();

    int smallSeen = 0;
    bool bigSeen = false, packetSeen = false;
    // How the two threads' frames mix is left open. Fixed is only the order within each thread:
    // small 0, 1, 2 and so on, and the big text before the packet.
    while (smallSeen < kSmall || !bigSeen || !packetSeen) {
        auto f = client->ReadFrame();
        ASSERT_TRUE(f) << "small " << smallSeen << " big " << bigSeen << " packet " << packetSeen;
        if (f->marker == "vmqbn") {
            EXPECT_EQ(f->body, packet);
            packetSeen = true;
        } else if (f->Text().startsWith("small ")) {
            EXPECT_EQ(f->Text(), QString("small %1").arg(smallSeen)) << "in order";
            ++smallSeen;
        } else {
            EXPECT_EQ(f->Text(), big);
            EXPECT_FALSE(packetSeen) << "the text was queued first";
            bigSeen = true;
        }
    }
}

TEST_F(ServerTest, SendsFromManyThreadsToManyClientsAllArrive) {
    StartServer();
    constexpr int kClients = 8, kPerThread = 100;
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(Connect());
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Four threads walk the client list at the same time, so each client is due 4 *
                // 100 = 400 frames.
                server->ForEachClient(
                    [&](ClientContext* c) { server->Send2(c, QString("t%1 #%2").arg(t).arg(i)); });
            }
        });
    }
    for (auto& s : senders) s.join();
    for (auto& client : clients) {
        // The next number expected from each sender. "t2 #5" splits into "t2" and "5", so it is
        // checked against next[2]; the order between senders is free.
        int next[4] = {};
        for (int i = 0; i < 4 * kPerThread; ++i) {
            auto f = client->ReadFrame();
            ASSERT_TRUE(f);
            const QStringList parts = f->Text().split(" #");
            ASSERT_EQ(parts.size(), 2);
            const int t = parts[0].mid(1).toInt();
            EXPECT_EQ(parts[1].toInt(), next[t]++) << "each sender's frames keep their order";
        }
    }
}

TEST_F(ServerTest, AWalkInPartsReachesEveryClientOnceAndKeepsEachClientsOrder) {
    // Enough clients for several parts; each walk must end before the next begins.
    for (const char* settings : {"", "[SETUP]\nTHREAD=0\n"}) {
        SCOPED_TRACE(*settings ? "no workers: the caller walks alone" : "with workers");
        StartServer(settings);
        constexpr int kClients = 150, kWalks = 30;
        std::vector<std::unique_ptr<TcpClient>> clients;
        for (int i = 0; i < kClients; ++i) clients.push_back(Connect());
        // A walk can reach only clients that the server has on record, so the count must be
        // complete before the first walk.
        ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == std::size_t(kClients); }));
        for (int walk = 0; walk < kWalks; ++walk) {
            // The callback may run on several threads at once, hence the lock around the set. Both
            // locals are captured by reference, so the walk must not return while a callback still
            // runs.
            std::mutex seenLock;
            std::multiset<ClientContext*> seen;
            server->ForEachClientInParallel([&](ClientContext* c) {
                server->Send2(c, QString("walk %1").arg(walk));
                std::lock_guard l(seenLock);
                seen.insert(c);
            });
            ASSERT_EQ(seen.size(), std::size_t(kClients)) << "walk " << walk;
            // The multiset keeps duplicates. One client visited twice and another missed would
            // still give 150 entries, but only 149 distinct ones.
            ASSERT_EQ(std::set<ClientContext*>(seen.begin(), seen.end()).size(),
                      std::size_t(kClients))
                << "walk " << walk;
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            for (int walk = 0; walk < kWalks; ++walk) {
                auto f = clients[i]->ReadFrame(15000);
                ASSERT_TRUE(f) << "client " << i << ", walk " << walk;
                ASSERT_EQ(f->Text(), QString("walk %1").arg(walk)) << "client " << i;
            }
        }
        clients.clear();
        server->Stop();
        server.reset();
        // The next server's clients may get the same local ports, hence the same keys.
        std::lock_guard g(eventMutex);
        events.clear();
    }
}

// True while part of the send buffer waits for the socket to take it.
bool Waiting(CIOCPServer& server, const QString& key) {
    // The reference keeps the record alive while its lock is held. Being declared first, it is
    // also released last, after the lock. A client already removed counts as not waiting.
    ClientRef c = server.FindClient(key);
    if (!c) return false;
    std::lock_guard lock(c->sendBuffer.Lock());
    return c->sending;
}

TEST_F(ServerTest, WhatTheSocketCannotTakeWaitsForRoomThenArrivesOrGoesWithAReset) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "the peer resets while the rest waits" : "the peer reads it all");
        StartServer();
        auto client = Connect();
        const QString key = client->PeerKey();
        // Far more than the socket buffers hold while the client reads nothing.
        const int small = 64 * 1024;
        ASSERT_EQ(::setsockopt(client->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
        QByteArray packet(16 << 20, '\0');
        // Stamps every 4096th byte with its block number, so that swapped or repeated blocks are
        // noticed. The number is cut to one byte and thus repeats after 256 blocks, which is 1
        // MiB.
        for (int i = 0; i < packet.size(); i += 4096) packet[i] = char(i >> 12);
        server->SendBinary(key, reinterpret_cast<const uint8_t*>(packet.data()),
                           int(packet.size()));
        server->Send1(key, "after");
        // Without this check the test could pass on a system that took all 16 MiB at once, and the
        // waiting path would never have run.
        ASSERT_TRUE(WaitFor([&] { return Waiting(*server, key); })) << "nothing had to wait";
        if (reset) {
            client->Reset();
            EXPECT_TRUE(WaitFor([&] { return CountEvents(NC_CLIENT_DISCONNECT, key) == 1; }));
            EXPECT_TRUE(WaitClientCount(0));
            // The record is free again: a new connection is served.
            auto next = Connect();
            server->Send1(next->PeerKey(), "next");
            auto f = next->ReadFrame();
            ASSERT_TRUE(f);
            EXPECT_EQ(f->Text(), "next");
            // Counted again after the new client was served: a late result of the abandoned send
            // must not announce the old client's end a second time.
            EXPECT_EQ(CountEvents(NC_CLIENT_DISCONNECT, key), 1);
        } else {
            auto f = client->ReadFrame(30000);
            ASSERT_TRUE(f);
            EXPECT_TRUE(f->body == packet) << "the packet arrives whole";
            f = client->ReadFrame();
            ASSERT_TRUE(f);
            EXPECT_EQ(f->Text(), "after");
            EXPECT_FALSE(Waiting(*server, key));
        }
        server->Stop();
        server.reset();
        std::lock_guard g(eventMutex);
        events.clear();
    }
}

TEST_F(ServerTest, ASendToAPeerThatResetRemovesItOnce) {
    // No workers: only the send can find out that the peer is gone.
    StartServer("[SETUP]\nTHREAD=0\n");
    auto client = Connect();
    const QString key = client->PeerKey();
    client->Reset();
    // The first send after the reset may still be taken; a later one fails.
    ASSERT_TRUE(WaitFor([&] {
        // The predicate sends again at every poll, so the failing send comes sooner or later. Once
        // the client is removed, its key is unknown and further sends do nothing.
        server->Send1(key, "x");
        return CountEvents(NC_CLIENT_DISCONNECT, key) == 1;
    }));
    server->Send1(key, "x");
    EXPECT_EQ(CountEvents(NC_CLIENT_DISCONNECT, key), 1);
    EXPECT_EQ(server->ClientCount(), 0u);
}

}  // namespace
