// A stop signal at each modal moment of the real VX60Tray: its windows on a private X server, its
// "등록 정보" asked from outside as the tray menu asks it, its password prompt answered by typing
// into it as a user does; and the tray menu, in this process. Whatever is up, one SIGTERM ends
// the launcher as a close of its dialog does.
#include <signal.h>

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "XVPW.h"
#include "add_ons.h"
#include "program_stop.h"
#include "shipped_files.h"
#include "single_instance_guard.h"
#include "stop_signals_taken.h"
#include "system_tray.h"
#include "tray_program_fixture.h"
#include "tray_resources.h"
#include "vx30tray_app.h"
#include "vx30tray_dlg.h"
#include "window_message.h"
#include "x_server.h"

namespace {

namespace desktop = platform::desktop;

const QString kPrompt = "PC-Vestra 비밀번호";  // the password prompts and their messages
const QString kAbout = "VX60Tray";  // the about box names no title: it shows the program's name

struct Moment {
    const char* name;
    bool passwordStored;                     // "s3cret"; else the first "등록 정보" chooses one
    std::function<bool(WindowWalk&)> reach;  // from the moment "등록 정보" was chosen
};

const Moment kMoments[] = {
    {"choosing the first password", false, [](WindowWalk& w) { return w.Reach(kPrompt); }},
    {"the password prompt", true, [](WindowWalk& w) { return w.Reach(kPrompt); }},
    {"the wrong password's message", true,
     [](WindowWalk& w) { return w.Reach(kPrompt) && w.Answer("wrong") && w.Reach(kPrompt); }},
    {"the about box", true,
     [](WindowWalk& w) { return w.Reach(kPrompt) && w.Answer("s3cret") && w.Reach(kAbout); }},
};

class StopSignalTest : public TrayProgramTest {
protected:
    StopSignalTest() {
        EXPECT_TRUE(shipped::Copy({"VX60Tray"}, program));
        // Should a moment take its 10 s to reach, the launcher starts only stand-ins.
        for (const QString& name : kServerStandIns) PlaceStandIn(name);
        PlaceStandIn("VMQServer");
    }
    ~StopSignalTest() override {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished(5000);
        }
    }

    QProcess launcher;
};

// One SIGTERM at each moment: every window goes and the launcher ends by itself with exit code
// 0 (its dialog, and with it the icon, destroyed as a close destroys them), its dialog gone from
// the session, without the hide message that only Exit sends, and the stored password as it was
// (none is stored by a first choice that was stopped).
TEST_F(StopSignalTest, OneStopEndsTheLauncherAtEachModalMoment) {
    XServer x;
    ASSERT_FALSE(x.Display().isEmpty()) << x.Error().toStdString();
    const QString passwordFile = program + "XVAdmin.pw";
    for (const Moment& m : kMoments) {
        QFile::remove(passwordFile);
        QByteArray stored;
        if (m.passwordStored) {
            stored = xvpw::MakeAdminRecord(u"s3cret");
            folder.Write("Program Files/PC Vestra/XVAdmin.pw", stored);
            QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        env.insert("DISPLAY", x.Display());
        launcher.setProcessEnvironment(env);
        launcher.setWorkingDirectory(work);
        launcher.start(program + "VX60Tray", {});
        ASSERT_TRUE(launcher.waitForStarted(kRunWaitMs)) << m.name;
        std::optional<desktop::RemoteWindow> tray;
        ASSERT_TRUE(WaitUntil(
            [&] {
                return (tray = desktop::FindWindow(QString::fromUtf16(kTrayWindowTitle)))
                    .has_value();
            },
            kRunWaitMs))
            << m.name;
        EXPECT_EQ(desktop::SendMessage(*tray, kCommandMessage, ID_TRAY_PROPERTIES, 0, kRunWaitMs),
                  0)
            << m.name;
        WindowWalk walk(x, launcher.processId());
        ASSERT_TRUE(m.reach(walk)) << m.name << ": no window " << walk.Missed().toStdString();

        Receiver hideReceiver("hide receiver");
        ::kill(pid_t(launcher.processId()), SIGTERM);
        // Waits with the event loop running: the hide message, were it sent, is answered here.
        const bool ended =
            WaitUntil([&] { return launcher.state() == QProcess::NotRunning; }, kRunWaitMs);
        const QByteArray err = launcher.readAllStandardError();
        EXPECT_TRUE(ended && launcher.exitStatus() == QProcess::NormalExit &&
                    launcher.exitCode() == 0)
            << m.name << ": " << (ended ? "ended otherwise" : "runs on") << "\n"
            << err.toStdString();
        if (!ended) {
            launcher.kill();
            launcher.waitForFinished(5000);
        }
        EXPECT_FALSE(err.contains("second stop signal")) << m.name;
        EXPECT_FALSE(desktop::FindWindow(QString::fromUtf16(kTrayWindowTitle), 2000).has_value())
            << m.name;
        WaitUntil([] { return false; }, 200);
        EXPECT_TRUE(hideReceiver.received.isEmpty()) << m.name;
        if (m.passwordStored) {
            EXPECT_EQ(TempFolder::ReadFile(passwordFile), stored) << m.name;
        } else {
            EXPECT_FALSE(QFile::exists(passwordFile)) << m.name;
        }
    }
}

// The tray menu runs its own loop while it is open. The test's X server has no notification area
// to click in, so this moment is taken in this process: the launcher's application object and a
// stop watcher made as main.cpp makes them, the menu opened as the icon's right click opens it.
// One SIGTERM closes the menu without a choice and ends the launcher, its icon gone.
TEST_F(TrayProgramTest, OneStopWithTheTrayMenuOpenEndsTheLauncher) {
    const StopSignalsTaken taken;
    const SingleInstanceGuard guard(QStringLiteral("tray-stop-test-guard"));
    AddOnRunFlag flag;
    TrayDlgOptions options;
    options.programFolder = program;
    options.addOnDelayMs = options.programDelayMs = 60000;  // its own starts stay away
    options.addOnRunFlag = &flag;
    int passwordsAsked = 0;
    options.checkPassword = [&] { return ++passwordsAsked, 0; };
    CVX30TrayApp app(guard, options);
    const platform::StopSignalWatcher stop([&]() -> QWidget* { return app.MainWindow(); });
    Receiver hideReceiver("hide receiver");

    QPointer<CSystemTray> tray;
    bool menuOpen = false;
    QTimer signal;  // raises SIGTERM once the menu is open
    QObject::connect(&signal, &QTimer::timeout, [&] {
        if (QApplication::activePopupWidget() == nullptr) return;
        menuOpen = true;
        signal.stop();
        ::raise(SIGTERM);
    });
    // Should the menu stay open, it is closed here: the launcher then ends as after Esc.
    QString leftOpen;
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [&] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            leftOpen = menu->objectName();
            menu->close();
        }
    });
    QTimer::singleShot(0, &signal, [&] {
        tray = app.MainWindow()->Tray();
        signal.start(10);
        failsafe.start(kRunWaitMs);
        tray->HandleTrayMessage(IDR_TRAYMENU, WM_RBUTTONUP);
    });
    EXPECT_EQ(app.InitInstance(), 0);
    EXPECT_TRUE(menuOpen);
    EXPECT_TRUE(leftOpen.isEmpty()) << leftOpen.toStdString() << " left open";
    EXPECT_TRUE(tray.isNull());  // the icon went with the dialog
    EXPECT_EQ(app.MainWindow(), nullptr);
    WaitUntil([] { return false; }, 200);
    EXPECT_TRUE(hideReceiver.received.isEmpty());
    EXPECT_EQ(passwordsAsked, 0);  // no entry was chosen
}

}  // namespace
