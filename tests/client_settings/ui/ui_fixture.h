#pragma once
// A window test of the settings program: Qt's offscreen platform, a QApplication made anew for
// each test, and its own session folder for the desktop layer.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "scoped_env.h"
#include "temp_folder.h"

class XvuiUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(s_argc, s_argv);
    }
    void TearDown() override { app.reset(); }

    QString Session() const { return sockets.Path() + "session"; }

    TempFolder folder;
    SocketFolder sockets;  // holds the session folder and any IPC folder
    ScopedEnv session{"PCVESTRA_SESSION_DIR", Session().toUtf8().constData()};
    std::unique_ptr<QApplication> app;

private:
    static inline int s_argc = 1;
    static inline char s_name[] = "client_settings_ui_tests";
    static inline char* s_argv[] = {s_name, nullptr};
};
