#pragma once
// A CIOCPServer on an ephemeral loopback port with its own program folder, recording every
// event and everything it queues for applications on the server PC.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "delivery_queue.h"
#include "iocp_server.h"
#include "tcp_client.h"
#include "temp_folder.h"

struct Recorded {
    UINT event;
    QString key;
};

struct Delivered {
    QString targetApp;
    Variant message;
};

// Drains a real delivery queue on its own thread, as the relay's delivery thread would, and
// keeps what it takes.
class Collector {
public:
    Collector() {
        m_thread = std::thread([this] {
            while (!m_stop) {
                std::unique_ptr<QueueItem> item = queue.Pop(&m_stop);
                if (!item) continue;
                std::lock_guard g(m_mutex);
                m_items.push_back({item->TargetApp(), item->Message()});
            }
        });
    }
    ~Collector() {
        m_stop = 1;
        queue.Stop();
        m_thread.join();
    }
    std::vector<Delivered> Items() {
        std::lock_guard g(m_mutex);
        return m_items;
    }
    // The texts delivered so far, in order.
    QStringList Texts() {
        QStringList texts;
        for (const Delivered& d : Items()) {
            if (d.message.IsText()) texts << d.message.Text();
        }
        return texts;
    }
    std::vector<Delivered> Packets() {
        std::vector<Delivered> packets;
        for (const Delivered& d : Items()) {
            if (d.message.IsBytes()) packets.push_back(d);
        }
        return packets;
    }

    DeliveryQueue queue;

private:
    std::atomic<int> m_stop{0};
    std::mutex m_mutex;
    std::vector<Delivered> m_items;
    std::thread m_thread;
};

// Polls until done holds. The time is only a bound for a failure: a loaded machine running a
// sanitizer build may take seconds where an idle one takes milliseconds.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ServerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (server) server->Stop();
    }

    // Writes the settings files (when given) and starts a server on an ephemeral port.
    void StartServer(const QByteArray& serverIni = {}, const QByteArray& logIni = {},
                     DeliveryQueue* queue = nullptr) {
        if (!serverIni.isEmpty()) folder.Write("VMQServer.ini", serverIni);
        if (!logIni.isEmpty()) folder.Write("ServerLogOption.ini", logIni);
        server = std::make_unique<CIOCPServer>(folder.Path());
        server->SetDeliveryQueue(queue ? queue : &collector.queue);
        ASSERT_TRUE(server->Start(&OnEvent, this, 10000, 0));
        port = server->LocalPort();
        ASSERT_GT(port, 0);
    }

    // A client connected and announced by the server.
    std::unique_ptr<TcpClient> Connect(const char* local = nullptr) {
        auto c = std::make_unique<TcpClient>();
        EXPECT_TRUE(c->Connect(port, local));
        const QString key = c->PeerKey();
        EXPECT_TRUE(WaitFor([&] { return CountEvents(NC_CLIENT_CONNECT, key) == 1; }));
        return c;
    }

    // The relay tells of a disconnect before it takes the client out of its table, so a test
    // that checks the table waits for the table, not for the event.
    bool WaitGone(const QString& key) {
        return WaitFor([&] { return !server->FindClient(key); });
    }
    bool WaitClientCount(std::size_t n) {
        return WaitFor([&] { return server->ClientCount() == n; });
    }

    int CountEvents(UINT event, const QString& key) {
        std::lock_guard g(eventMutex);
        int n = 0;
        for (const Recorded& r : events) n += r.event == event && r.key == key;
        return n;
    }

    int CountEvents(UINT event) {
        std::lock_guard g(eventMutex);
        int n = 0;
        for (const Recorded& r : events) n += r.event == event;
        return n;
    }

    static void OnEvent(void* user, ClientContext* client, UINT event) {
        auto* self = static_cast<ServerTest*>(user);
        std::lock_guard g(self->eventMutex);
        self->events.push_back({event, client->Key()});
    }

    TempFolder folder;
    Collector collector;
    std::unique_ptr<CIOCPServer> server;
    int port = 0;
    std::mutex eventMutex;
    std::vector<Recorded> events;
};
