// The hidden tray dialog in this process, with short periods in place of 1 s and 10 s: its
// timed starts, the update flag, the messages from outside, its commands and its ends.
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include "add_ons.h"
#include "desktop.h"
#include "single_instance_guard.h"
#include "system_tray.h"
#include "tray_program_fixture.h"
#include "tray_resources.h"
#include "vx30tray_app.h"
#include "vx30tray_dlg.h"
#include "window_message.h"

namespace {

namespace desktop = platform::desktop;

class TrayDialogTest : public TrayProgramTest {
protected:
    TrayDlgOptions Options(int addOnMs, int programMs) {
        TrayDlgOptions o;
        o.programFolder = program;
        o.addOnDelayMs = addOnMs;
        o.programDelayMs = programMs;
        o.addOnRunFlag = &flag;
        o.checkPassword = [this] {
            ++passwordsAsked;
            return passwordAnswer;
        };
        return o;
    }
    // Runs the dialog; `during` runs inside its loop and ends it (or lets a command end it).
    int Run(CVX30TrayDlg& dialog, const std::function<void()>& during) {
        QTimer::singleShot(0, &dialog, during);
        return dialog.DoModal();
    }
    void PlaceServerStandIns(bool withRelay = true) {
        for (const QString& name : kServerStandIns) PlaceStandIn(name);
        if (withRelay) PlaceStandIn("VMQServer");
    }
    // flush: runs the queued command before returning (not for one that opens a modal box).
    void Send(const char* message, intptr_t wParam, bool flush = true) {
        const auto window = desktop::FindWindow(QString::fromUtf16(kTrayWindowTitle));
        ASSERT_TRUE(window.has_value());
        EXPECT_EQ(desktop::SendMessage(*window, message, wParam, 0), 0) << message << wParam;
        if (flush) QCoreApplication::sendPostedEvents();
    }
    // Lines recorded once `n` are there and nothing more came for a while.
    QStringList SettledLines(std::size_t n) {
        EXPECT_TRUE(WaitForRecords(n));
        WaitUntil([] { return false; }, 300);
        return Lines();
    }

    AddOnRunFlag flag;
    int passwordsAsked = 0;
    int passwordAnswer = 0;
};

TEST_F(TrayDialogTest, AddOnsFirstThenTheServerProgramsInOrderThenTheUpdater) {
    PlaceServerStandIns();
    folder.Write("Program Files/PC Vestra/VXUpgrade.ini", "[UpdateFlag]\nUseAutoUpdate=1\n");
    folder.Write("Program Files/PC Vestra/AddOnSvr/one/Setup.ini",
                 "[INFO]\nRUN=1\nFILENAME=addon\nPARAMETER=-a\n");
    PlaceStandIn("addon", program + "AddOnSvr/one/");

    CVX30TrayDlg dialog(nullptr, Options(50, 500));
    QStringList lines;
    EXPECT_EQ(Run(dialog,
                  [&] {
                      EXPECT_FALSE(dialog.isVisible());
                      EXPECT_EQ(dialog.windowTitle(), "PC-Vestra ServerTray");
                      for (int id : {1, 2, 3}) EXPECT_TRUE(dialog.IsTimerSet(id)) << id;
                      EXPECT_FALSE(dialog.IsTimerSet(4));
                      lines = SettledLines(8);
                      for (int id : {1, 2, 3}) EXPECT_FALSE(dialog.IsTimerSet(id)) << id;
                      dialog.close();
                  }),
              IDCANCEL);
    EXPECT_EQ(lines,
              QStringList({"addon -a", "VMQServer", "XVAMDM", "VXPower", "PlanServer",
                           "VXNS60 /runhide", "VXWSServer", "VXUpServer /check_updatefiles"}));
    const QString here = QFileInfo(QDir::currentPath()).canonicalFilePath();
    for (const Started& s : Records()) {
        EXPECT_EQ(s.descriptors, 0) << s.name.toStdString();
        // The server programs run in the launcher's current folder, an add-on in its own.
        const QString cwd = QFileInfo(s.cwd).canonicalFilePath();
        if (s.name == "addon") {
            EXPECT_EQ(cwd, QFileInfo(program + "AddOnSvr/one").canonicalFilePath());
        } else {
            EXPECT_EQ(cwd, here) << s.name.toStdString();
        }
    }
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(TrayDialogTest, TheUpdateFlagTableAndAMissingFirstProgram) {
    PlaceServerStandIns(/*withRelay=*/false);  // the relay is missing: the others still start
    const struct {
        const char* what;
        QByteArray ini;  // empty: no file
        bool updater;
    } cases[] = {
        {"no file", "", false},
        {"0", "[UpdateFlag]\nUseAutoUpdate=0\n", false},
        {"no key", "[UpdateFlag]\nOther=1\n", false},
        {"not a number", "[UpdateFlag]\nUseAutoUpdate=yes\n", false},
        {"1", "[UpdateFlag]\nUseAutoUpdate=1\n", true},
        {"2, key in other letters", "[updateflag]\nuseautoupdate=2\n", true},
        {"-1", "[UpdateFlag]\nUseAutoUpdate=-1\n", true},
    };
    const QStringList servers = {"XVAMDM", "VXPower", "PlanServer", "VXNS60 /runhide",
                                 "VXWSServer"};
    for (const auto& c : cases) {
        QFile::remove(recordFile);
        QFile::remove(program + "VXUpgrade.ini");
        if (!c.ini.isEmpty()) folder.Write("Program Files/PC Vestra/VXUpgrade.ini", c.ini);
        CVX30TrayDlg dialog(nullptr, Options(20, 100));
        QStringList lines;
        Run(dialog, [&] {
            EXPECT_EQ(dialog.IsTimerSet(2), c.updater) << c.what;
            lines = SettledLines(c.updater ? 6 : 5);
            dialog.close();
        });
        EXPECT_EQ(lines,
                  c.updater ? servers + QStringList{"VXUpServer /check_updatefiles"} : servers)
            << c.what;
    }
}

TEST_F(TrayDialogTest, FromOutsideOnlyTimer4AndTheMenuCommandsAreTaken) {
    PlaceServerStandIns();
    Receiver hideReceiver("hide receiver");
    CVX30TrayDlg dialog(nullptr, Options(60000, 60000));  // its own timers stay away
    QPointer<CSystemTray> tray;
    EXPECT_EQ(
        Run(dialog,
            [&] {
                tray = dialog.Tray();
                ASSERT_NE(tray, nullptr);
                // Timers 1 to 3 are the launcher's own: refused, and none is killed.
                for (intptr_t id : {1, 2, 3, 5}) Send(kTimerMessage, id);
                // Timer 4 acts on the finished update only, on every arrival.
                Send(kTimerMessage, 4);
                WriteUpdateStatus(2103);
                Send(kTimerMessage, 4);
                WriteUpdateStatus(2104);
                Send(kTimerMessage, 4);
                EXPECT_EQ(SettledLines(1), QStringList{"VXNS60"});
                Send(kTimerMessage, 4);
                EXPECT_EQ(SettledLines(2), QStringList({"VXNS60", "VXNS60"}));
                WriteUpdateStatus(0);
                Send(kTimerMessage, 4);
                EXPECT_TRUE(dialog.IsTimerSet(1) && dialog.IsTimerSet(3));

                // The console by its menu command; an unknown command does nothing.
                QFile::remove(recordFile);
                Send(kCommandMessage, 1);
                Send(kCommandMessage, ID_TRAY_CLIENT_MANAGEMENT);
                EXPECT_EQ(SettledLines(1), QStringList{"VXNS60"});
                // The same from the icon: a double click runs the default entry.
                QFile::remove(recordFile);
                SetMainWindow(&dialog);
                EXPECT_EQ(dialog.Tray()->HandleTrayMessage(IDR_TRAYMENU, WM_LBUTTONDBLCLK), 1);
                EXPECT_EQ(SettledLines(1), QStringList{"VXNS60"});

                // The about box behind the password: refused, then accepted.
                Send(kCommandMessage, ID_TRAY_PROPERTIES);
                EXPECT_TRUE(WaitUntil([&] { return passwordsAsked == 1; }));
                EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
                passwordAnswer = 1;
                // The box runs its own loop: a timer finds and closes it.
                QString shown;
                QTimer closer;
                QObject::connect(&closer, &QTimer::timeout, [&] {
                    if (QWidget* about = QApplication::activeModalWidget()) {
                        shown = about->objectName();
                        about->close();
                    }
                });
                closer.start(20);
                Send(kCommandMessage, ID_TRAY_PROPERTIES, /*flush=*/false);
                EXPECT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }));
                closer.stop();
                EXPECT_EQ(shown, "aboutDialog");
                EXPECT_EQ(passwordsAsked, 2);
                EXPECT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
                EXPECT_TRUE(hideReceiver.received.isEmpty());

                // Exit: the icon goes, the hide message goes out, the dialog ends.
                Send(kCommandMessage, ID_TRAY_EXIT);
                EXPECT_TRUE(WaitUntil([&] { return tray.isNull(); }));
            }),
        IDOK);
    EXPECT_EQ(dialog.Tray(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return !hideReceiver.received.isEmpty(); }));
    EXPECT_EQ(hideReceiver.received, QStringList{"PCVESTRA3.0*HIDE 99 99"});
    EXPECT_EQ(Lines(), QStringList{"VXNS60"});
}

TEST_F(TrayDialogTest, AFinishedUpdateLeftByAnEarlierRunStartsNothing) {
    PlaceServerStandIns();
    // The block as an earlier run left it: finished, and every other byte set.
    QByteArray stale(1024, '\x5A');
    qToLittleEndian<uint32_t>(2104, stale.data() + 24);
    sockets.Write("session/VXUPDATE_SERVER_CONSOLE_FILEUPDATE", stale);
    QFile::setPermissions(session, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    CVX30TrayDlg dialog(nullptr, Options(60000, 60000));
    Run(dialog, [&] {
        Send(kTimerMessage, 4);
        EXPECT_EQ(SettledLines(0), QStringList());
        // An update finished in this run starts the console.
        WriteUpdateStatus(2104);
        Send(kTimerMessage, 4);
        EXPECT_EQ(SettledLines(1), QStringList{"VXNS60"});
        dialog.reject();
    });
}

TEST_F(TrayDialogTest, EnterChangesNothingEscAndACloseEndItWithoutTheHideMessage) {
    Receiver hideReceiver("hide receiver");
    for (const bool byEsc : {true, false}) {
        QPointer<CSystemTray> tray;
        int okClicks = 0;
        {
            CVX30TrayDlg dialog(nullptr, Options(60000, 60000));
            auto* ok = dialog.findChild<QPushButton*>("ok");
            ASSERT_NE(ok, nullptr);
            EXPECT_TRUE(ok->isDefault());
            QObject::connect(ok, &QPushButton::clicked, [&] { ++okClicks; });
            EXPECT_EQ(Run(dialog,
                          [&] {
                              tray = dialog.Tray();
                              // Shown here only, so that Enter reaches the default button
                              // as it does when the hidden dialog has the focus.
                              dialog.show();
                              EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog, kRunWaitMs));
                              QTest::keyClick(&dialog, Qt::Key_Return);
                              // Ended later from its loop: had Enter ended the dialog, the
                              // loop would have returned IDOK before this runs.
                              QTimer::singleShot(50, &dialog, [&] {
                                  EXPECT_NE(dialog.Tray(), nullptr);
                                  dialog.hide();
                                  if (byEsc) {
                                      QTest::keyClick(&dialog, Qt::Key_Escape);
                                  } else {
                                      dialog.close();  // as SIGTERM does
                                  }
                              });
                          }),
                      IDCANCEL);
        }
        EXPECT_EQ(okClicks, 1) << byEsc;
        EXPECT_TRUE(tray.isNull()) << byEsc;  // the icon went with the dialog
    }
    QTest::qWait(200);
    EXPECT_TRUE(hideReceiver.received.isEmpty());
}

TEST_F(TrayDialogTest, TheStopRules) {
    PlaceServerStandIns();
    const TrayDlgOptions options = Options(0, 0);  // would start everything at once
    // Another copy holds the lock.
    {
        const SingleInstanceGuard first(QStringLiteral("tray-test-guard"));
        const SingleInstanceGuard second(QStringLiteral("tray-test-guard"));
        ASSERT_TRUE(second.IsAnotherInstance());
        CVX30TrayApp app(second, options);
        EXPECT_EQ(app.InitInstance(), 0);
    }
    const SingleInstanceGuard guard(QStringLiteral("tray-test-guard"));
    ASSERT_FALSE(guard.IsAnotherInstance());
    // The server's window is open.
    {
        Receiver server("PC-Vestra Server");
        CVX30TrayApp app(guard, options);
        EXPECT_EQ(app.InitInstance(), 0);
    }
    QTest::qWait(300);
    EXPECT_TRUE(Records().empty());

    // A window titled as the launcher's own does not count: the dialog runs.
    Receiver other("PC-Vestra ServerTray");
    Receiver longer("PC-Vestra Server ");
    CVX30TrayApp app(guard, Options(60000, 60000));
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = app.MainWindow() != nullptr;
        if (app.MainWindow()) app.MainWindow()->close();
    });
    EXPECT_EQ(app.InitInstance(), 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(app.MainWindow(), nullptr);
}

}  // namespace
