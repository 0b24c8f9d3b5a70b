#pragma once
// The relay's window in this process on Qt's offscreen platform, with its own program folder,
// IPC folder and session folder, serving on an ephemeral port.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "event_wait.h"
#include "ipc_client.h"
#include "main_frame.h"
#include "relay_app.h"
#include "scoped_env.h"
#include "server_view.h"
#include "tcp_client.h"
#include "temp_folder.h"

inline void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "relay_ui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole test program
}

class RelayUiTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
    void TearDown() override {
        app.reset();
        if (g_pCorvane) DisconnectIPC();
    }

    // Starts the relay in this process; [SETUP] PORT=0 unless the settings give one.
    void StartRelay(const QByteArray& setup = {}) {
        folder.Write("VMQServer.ini", "[SETUP]\nPORT=0\n" + setup);
        app = std::make_unique<CIOCP_ServerApp>(folder.Path(), QStringList{"VMQServer"});
        ASSERT_EQ(app->InitInstance(), 1);
        port = app->Frame()->Server().LocalPort();
        ASSERT_GT(port, 0);
    }

    CMainFrame* Frame() { return app->Frame(); }
    CIOCP_ServerView* View() { return app->Frame()->View(); }

    std::unique_ptr<TcpClient> Agent() {
        auto c = std::make_unique<TcpClient>();
        EXPECT_TRUE(c->Connect(port));
        return c;
    }

    TempFolder folder;
    SocketFolder sockets;  // holds the IPC and session folders
    ScopedEnv ipc{"CORVANE_DIR", (sockets.Path() + "ipc").toUtf8().constData()};
    ScopedEnv session{"PCVESTRA_SESSION_DIR", (sockets.Path() + "session").toUtf8().constData()};
    ScopedEnv drives{"PCVESTRA_DRIVE_ROOT", (folder.Path() + "drives").toUtf8().constData()};
    std::unique_ptr<CIOCP_ServerApp> app;
    int port = 0;
};
