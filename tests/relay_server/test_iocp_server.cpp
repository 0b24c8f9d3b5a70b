// The server's life: start, the address filter, lookups, removal and stop.
#include <sched.h>

#include <set>

#include "server_fixture.h"

namespace {

TEST(ListenerPauseTest, HoldsBackOnlyNearTheThreadSetting) {
    struct Case {
        long busy;
        int thread;
        int ms;
    } cases[] = {
        {0, 3, 0},
        {1, 3, 100},
        {2, 3, 500},
        {3, 3, 1000},
        {4, 3, 0},
        {12, 3, 0},
        {5, 6, 500},
        // With no busy worker nothing holds back, or THREAD 0, 1 and 2 would never accept.
        {0, 2, 0},
        {0, 1, 0},
        {0, 0, 0},
        {1, 1, 1000},
        {1, 2, 500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListenerPauseMs(c.busy, c.thread), c.ms)
            << c.busy << " busy, THREAD " << c.thread;
    }
}

TEST_F(ServerTest, StartsWorkersPerProcessorAndFailsOnABusyPort) {
    // Confined to one processor, the starting thread's server counts one: THREAD=2 gives two.
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    StartServer("[SETUP]\nTHREAD=2\n");
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_TRUE(WaitFor([&] { return server->m_nLiveWorkers.load() == 2; }));
    EXPECT_EQ(server->m_nBusyWorkers.load(), 0);

    CIOCPServer second(folder.Path());
    EXPECT_FALSE(second.Start(&OnEvent, this, 10, port));
}

TEST_F(ServerTest, TheAddressFilterServesOnlyTheAllowedNetwork) {
    StartServer("[BLOCK]\nBLOCK=1\nALLOW=LAN\nLAN=x;127.0.0;\n");
    auto allowed = Connect("127.0.0.77");
    ASSERT_TRUE(allowed->SendText("in(a,b,c,d)"));
    ASSERT_TRUE(WaitFor([&] { return collector.Texts().size() == 1; }));

    TcpClient refused;
    ASSERT_TRUE(refused.Connect(port, "127.0.1.5"));
    EXPECT_TRUE(refused.WaitClosed()) << "a refused peer is closed at once";
    EXPECT_EQ(CountEvents(NC_CLIENT_CONNECT), 1) << "and gets no record and no event";
}

TEST_F(ServerTest, FindClientByKeyAndByRegisteredName) {
    StartServer();
    auto a = Connect();
    auto b = Connect();
    ClientRef ca = server->FindClient(a->PeerKey());
    ClientRef cb = server->FindClient(b->PeerKey());
    ASSERT_TRUE(ca && cb);
    ca->SetRegisteredName(u"PC01");
    cb->SetRegisteredName(u"127.0.0.9_4321");
    ClientRef mac = std::move(ca);

    EXPECT_EQ(server->FindClient("pc01").get(), mac.get()) << "names match in any case";
    EXPECT_FALSE(server->FindClient("127.0.0.9_4321")) << "a key-shaped name is looked up as a key";
    EXPECT_EQ(server->FindClient(b->PeerKey()).get(), cb.get());
    mac->SetRegisteredName(u"aa:bb:cc:dd:ee:ff");
    EXPECT_FALSE(server->FindClient("aa:bb:cc:dd:ee:ff"));
    EXPECT_FALSE(server->FindClient("PC02"));

    const QString longName(70, QChar(u'n'));
    mac->SetRegisteredName(longName);
    EXPECT_EQ(mac->RegisteredName(), longName.left(59));
}

TEST_F(ServerTest, RemovingAClientTwiceRaisesOneDisconnect) {
    StartServer();
    auto client = Connect();
    const QString key = client->PeerKey();
    ClientRef c = server->FindClient(key);
    server->RemoveStaleClient(c.get(), TRUE);
    server->RemoveStaleClient(c.get(), FALSE);
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_EQ(CountEvents(NC_CLIENT_DISCONNECT, key), 1);
    EXPECT_EQ(server->ClientCount(), 0u);
    server->Send2(c.get(), "to a removed record");  // nothing, no crash
}

TEST_F(ServerTest, StopClosesEveryClientOnceAndEndsTheWorkers) {
    StartServer();
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(Connect());
    const QString key = clients[0]->PeerKey();
    server->Stop();
    EXPECT_EQ(CountEvents(NC_CLIENT_DISCONNECT), 3);
    EXPECT_EQ(server->m_nLiveWorkers.load(), 0);
    for (auto& c : clients) EXPECT_TRUE(c->WaitClosed());
    server->Stop();
    server->Send1(key, "after stop");
    EXPECT_EQ(CountEvents(NC_CLIENT_DISCONNECT), 3);

    TcpClient late;
    EXPECT_FALSE(late.Connect(port)) << "nothing listens after Stop";
}

TEST_F(ServerTest, GetPeerKeyNamesTheRemoteEnd) {
    StartServer();
    TcpClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_EQ(CIOCPServer::GetPeerKey(client.fd()), QString("127.0.0.1_%1").arg(port));
    EXPECT_EQ(CIOCPServer::GetPeerKey(-1), "");
}

// Clients come and go while texts flow and another thread sends to everyone and removes
// clients: no record is emptied or reused under a thread that still uses it. Every churned
// client is announced once and removed once, and its texts arrive in order, each once: all of
// them unless it was cut off. THREAD is high so that the listener's back-off (which starts at
// THREAD - 2 busy workers) stays out of the way.
TEST_F(ServerTest, ChurnWhileSendingAndRemoving) {
    StartServer("[SETUP]\nTHREAD=8\n");
    std::mutex cutMutex;
    std::set<QString> cutKeys;  // removed by the sender (or already gone when it tried)
    auto wasCut = [&](const QString& key) {
        std::lock_guard g(cutMutex);
        return cutKeys.count(key) != 0;
    };
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        int i = 0;
        while (!stop) {
            server->ForEachClient([&](ClientContext* c) {
                server->Send2(c, QString("tick %1").arg(i));
                if (++i % 7 == 0) {
                    {
                        std::lock_guard g(cutMutex);
                        cutKeys.insert(c->Key());
                    }
                    server->RemoveStaleClient(c, i % 2);
                }
            });
        }
    });
    struct Churned {
        QString key;
        QStringList texts;  // what it sent
        bool reset;
    };
    std::vector<Churned> churned;
    auto textsOf = [](const QStringList& all, const Churned& c) {
        QStringList mine;
        for (const QString& t : all) {
            if (c.texts.contains(t)) mine << t;
        }
        return mine;
    };
    for (int round = 0; round < 30; ++round) {
        std::vector<TcpClient> batch(5);
        const std::size_t first = churned.size();
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(batch[i].Connect(port));
            const QString tag = QString("c%1x%2").arg(round).arg(i);
            const QStringList texts = {"hello(" + tag + ",b,c,d)", "bye(" + tag + ",b,c,d)"};
            batch[i].Send(MakeTextFrame(texts[0]) + MakeTextFrame(texts[1]));
            churned.push_back({batch[i].PeerKey(), texts, round % 2 == 1 && i == 0});
        }
        if (round % 2) batch[0].Reset();
        ASSERT_TRUE(WaitFor([&] { return CountEvents(NC_CLIENT_CONNECT) == 5 * (round + 1); }));
        // A client that nobody cut off delivers both texts before it goes.
        ASSERT_TRUE(WaitFor([&] {
            const QStringList all = collector.Texts();
            for (std::size_t i = first; i < churned.size(); ++i) {
                const Churned& c = churned[i];
                if (!c.reset && !wasCut(c.key) && textsOf(all, c).size() != 2) return false;
            }
            return true;
        })) << "round "
            << round;
    }
    stop = true;
    sender.join();

    ASSERT_TRUE(WaitFor([&] { return CountEvents(NC_CLIENT_DISCONNECT) == int(churned.size()); }));
    const QStringList all = collector.Texts();
    for (const Churned& c : churned) {
        int sameKey = 0;  // a port the system gave out twice
        for (const Churned& o : churned) sameKey += o.key == c.key;
        EXPECT_EQ(CountEvents(NC_CLIENT_CONNECT, c.key), sameKey) << c.key.toStdString();
        EXPECT_EQ(CountEvents(NC_CLIENT_DISCONNECT, c.key), sameKey) << c.key.toStdString();
        const QStringList mine = textsOf(all, c);
        if (c.reset || wasCut(c.key)) {
            EXPECT_EQ(mine, c.texts.mid(0, mine.size())) << "in order, each once";
        } else {
            EXPECT_EQ(mine, c.texts);
        }
    }
    auto steady = Connect();
    ASSERT_TRUE(steady->SendText("last(steady,b,c,d)"));
    ASSERT_TRUE(WaitFor([&] { return collector.Texts().contains("last(steady,b,c,d)"); }));
}

}  // namespace
