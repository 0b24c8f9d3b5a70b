#pragma once
// A CIOCPServer on an ephemeral loopback port with its own program folder, recording every
// event and everything its read path hands on.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "iocp_server.h"
#include "tcp_client.h"
#include "temp_folder.h"

struct Recorded {
    UINT event;
    QString key;
};

struct HandedText {
    QString key;
    QString text;
};

struct HandedPacket {
    QString key;
    QString targetApp;
    QByteArray packet;
};

class Recorder : public FrameHandoff {
public:
    void OnClientText(ClientContext* client, const QString& text) override {
        std::lock_guard g(mutex);
        texts.push_back({client->Key(), text});
    }
    void OnClientPacket(ClientContext* client, const QString& targetApp, const uint8_t* packet,
                        int size) override {
        std::lock_guard g(mutex);
        packets.push_back(
            {client->Key(), targetApp, QByteArray(reinterpret_cast<const char*>(packet), size)});
    }
    std::vector<HandedText> Texts() {
        std::lock_guard g(mutex);
        return texts;
    }
    std::vector<HandedPacket> Packets() {
        std::lock_guard g(mutex);
        return packets;
    }

    std::mutex mutex;
    std::vector<HandedText> texts;
    std::vector<HandedPacket> packets;
};

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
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
    void StartServer(const QByteArray& serverIni = {}, const QByteArray& logIni = {}) {
        if (!serverIni.isEmpty()) folder.Write("VMQServer.ini", serverIni);
        if (!logIni.isEmpty()) folder.Write("ServerLogOption.ini", logIni);
        server = std::make_unique<CIOCPServer>(folder.Path());
        server->SetFrameHandoff(&recorder);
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
    Recorder recorder;
    std::unique_ptr<CIOCPServer> server;
    int port = 0;
    std::mutex eventMutex;
    std::vector<Recorded> events;
};
