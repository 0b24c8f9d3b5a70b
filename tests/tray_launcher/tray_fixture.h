#pragma once
// The tray launcher's parts in this process on Qt's offscreen platform (no notification area),
// with their own program and session folders.

#include <gtest/gtest.h>

#include <QApplication>

#include "scoped_env.h"
#include "temp_folder.h"

inline void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tray_launcher_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole test program
}

class TrayTest : public ::testing::Test {
protected:
    // Before the members of derived tests: their widgets need the application.
    TrayTest() { EnsureApplication(); }

    QString Session() const { return sockets.Path() + "session"; }

    TempFolder folder;
    SocketFolder sockets;  // holds the session folder
    ScopedEnv session{"PCVESTRA_SESSION_DIR", Session().toUtf8().constData()};
};
