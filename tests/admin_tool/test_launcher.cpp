// The program's start (single copy, password, start mode), the launcher with its logo, and the
// program's icon.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "admin_fixture.h"
#include "change_time.h"
#include "icon_check.h"
#include "single_instance_guard.h"
#include "vxtools_app.h"
#include "vxtools_dlg.h"

namespace {

using Mode = CVXToolsApp::StartMode;

// While it lives, closes each visible top-level window of type W as soon as it shows, noting its
// object name.
template <class W>
class CloseWhenShown {
public:
    // The timer fires only while an event loop runs, which includes the nested loop of a modal
    // dialog. A test can therefore make a call that blocks on a dialog and still get control back.
    CloseWhenShown() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // The cast limits the closing to W: with CChange_Time the launcher stays open,
                // with QDialog either dialog is closed. The visibility check keeps a closed window
                // that still exists from being noted again on the next tick.
                if (auto* target = dynamic_cast<W*>(w); target && target->isVisible()) {
                    seen << target->objectName();
                    target->close();
                }
            }
        });
        m_timer.start(20);
    }
    QStringList seen;

private:
    QTimer m_timer;
};

class LauncherTest : public AdminToolTest {};

TEST_F(LauncherTest, TheSwitchIsAnyArgumentHoldingChangeTimeInAnyCase) {
    // A match needs the slash and the underscore within a single argument. "/change" followed by
    // "_time" stays with the launcher because arguments are not joined before the search.
    const struct {
        QStringList arguments;  // after the program's path
        Mode mode;
    } cases[] = {
        {{}, Mode::kLauncher},
        {{"/change_time"}, Mode::kChangeTime},
        {{"/CHANGE_TIME"}, Mode::kChangeTime},
        {{"-x", "/Change_TimeX"}, Mode::kChangeTime},
        {{"a/change_timeb"}, Mode::kChangeTime},
        {{"/change"}, Mode::kLauncher},
        {{"change_time"}, Mode::kLauncher},
        {{"/change time"}, Mode::kLauncher},
        {{"/change", "_time"}, Mode::kLauncher},
    };
    for (const auto& c : cases) {
        // The program's own path is not searched.
        const QStringList commandLine = QStringList{"/opt/change_time/VXTools"} + c.arguments;
        EXPECT_EQ(CVXToolsApp::GetStartMode(commandLine), c.mode)
            << c.arguments.join(u' ').toStdString();
    }
}

TEST_F(LauncherTest, ASecondCopyEndsBeforeThePasswordAndARefusedPasswordOpensNothing) {
    // Both guards live in this one process. The first takes the name, so the second, made while
    // the first still lives, reports another instance.
    SingleInstanceGuard first(QString::fromUtf16(kAdminToolGuardName));
    ASSERT_FALSE(first.IsAnotherInstance());
    SingleInstanceGuard second(QString::fromUtf16(kAdminToolGuardName));
    ASSERT_TRUE(second.IsAnotherInstance());
    int asked = 0;
    // The callback counts the call and then returns 1, an accepted password. A copy that asked by
    // mistake would show up in the count.
    CVXToolsApp copy(second, {"VXTools", "/change_time"}, [&] { return ++asked, 1; });
    EXPECT_EQ(copy.InitInstance(), 0);
    EXPECT_EQ(asked, 0);

    CloseWhenShown<QDialog> closer;
    // This app gets the guard that holds the name, so it reaches the password; the callback's 0
    // refuses it. InitInstance returns 0 here as it does for the second copy, so the count tells
    // the two apart.
    CVXToolsApp refused(first, {"VXTools", "/change_time"}, [&] { return ++asked, 0; });
    EXPECT_EQ(refused.InitInstance(), 0);
    EXPECT_EQ(asked, 1);
    // Leaves time for the 20 ms timer to tick, so that a dialog opened by mistake would be seen.
    QTest::qWait(50);
    EXPECT_TRUE(closer.seen.isEmpty());
}

TEST_F(LauncherTest, TheAcceptedPasswordOpensTheDialogOfTheStartMode) {
    SingleInstanceGuard guard(QString::fromUtf16(kAdminToolGuardName));
    for (const auto& [arguments, dialog] :
         {std::pair{QStringList{"VXTools", "/change_time"}, QString("changeTimeDialog")},
          std::pair{QStringList{"VXTools"}, QString("vxtoolsDialog")}}) {
        // Must exist before InitInstance, which returns only once the dialog has been closed. A
        // new one each round keeps the names of the two modes apart.
        CloseWhenShown<QDialog> closer;
        CVXToolsApp app(guard, arguments, [] { return 1; });
        EXPECT_EQ(app.InitInstance(), 0);
        EXPECT_EQ(closer.seen, QStringList{dialog});
        EXPECT_EQ(app.MainWindow(), nullptr);
    }
}

TEST_F(LauncherTest, RunOpensTheDateTimeToolAndClosingItEndsTheLauncher) {
    CVXToolsDlg launcher;
    launcher.show();
    const auto* tools = launcher.findChild<QComboBox*>("toolList");
    ASSERT_EQ(tools->count(), 1);
    EXPECT_EQ(tools->currentText(), "클라이언트 날짜, 시간 변경");
    {
        // Watches for the date/time dialog only, so the launcher must end by itself once that
        // dialog closes. The click returns after the closing, which is why the name can be checked
        // at once.
        CloseWhenShown<CChange_Time> closer;
        launcher.findChild<QPushButton*>("runButton")->click();
        EXPECT_EQ(closer.seen, QStringList{"changeTimeDialog"});
    }
    EXPECT_FALSE(launcher.isVisible());
    EXPECT_EQ(launcher.result(), QDialog::Accepted);

    CVXToolsDlg other;
    other.show();
    other.findChild<QPushButton*>("closeButton")->click();
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(other.result(), QDialog::Rejected);
}

// Enter presses the focused button: on "종료", reached with shift+Tab from the list, it ends the
// launcher without opening the date/time dialog.
TEST_F(LauncherTest, EnterOnTheFocusedCloseButtonEndsTheLauncherAlone) {
    CVXToolsDlg launcher;
    launcher.show();
    launcher.activateWindow();
    // Keyboard focus is set only in an active window; without this wait focusWidget() could still
    // be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&launcher, 60000));
    auto* tools = launcher.findChild<QComboBox*>("toolList");
    ASSERT_EQ(QApplication::focusWidget(), tools);
    // The list comes first in the Tab order, so going backwards wraps round to the last control,
    // the close button.
    QTest::keyClick(tools, Qt::Key_Backtab);
    auto* close = launcher.findChild<QPushButton*>("closeButton");
    ASSERT_EQ(QApplication::focusWidget(), close);
    // Set up before the key press: if Enter ran the tool instead, the dialog would be closed and
    // noted, and the test would fail rather than hang.
    CloseWhenShown<CChange_Time> closer;
    QTest::keyClick(close, Qt::Key_Return);
    QTest::qWait(60);
    EXPECT_TRUE(closer.seen.isEmpty());
    EXPECT_FALSE(launcher.isVisible());
    EXPECT_EQ(launcher.result(), QDialog::Rejected);
}

// The launcher carries the program's icon itself; from the program's start on, the date/time
// dialog and the message boxes carry it too, and the program's end takes it away again.
TEST_F(LauncherTest, TheLauncherAndTheProgramsOtherWindowsCarryTheProgramIcon) {
    CVXToolsDlg launcher;
    launcher.show();
    ExpectDrawnAtBigAndSmallSize(launcher.windowIcon());
    // The launcher's icon is its own, as the application has none before a CVXToolsApp exists.
    EXPECT_TRUE(QApplication::windowIcon().isNull());
    {
        SingleInstanceGuard guard(QString::fromUtf16(kAdminToolGuardName));
        const CVXToolsApp app(guard, {"VXTools"}, [] { return 1; });
        // Made while the app object lives, and destroyed before it at the end of the block. The
        // guard, declared first, outlives both.
        CChange_Time dateTime;
        ExpectDrawnAtBigAndSmallSize(dateTime.windowIcon());
        EXPECT_TRUE(SameIconPicture(dateTime.windowIcon(), launcher.windowIcon()));
    }
    EXPECT_TRUE(QApplication::windowIcon().isNull());
}

// The image folder beside this test program, removed again at the end.
class ImageFolder {
public:
    // Resolves the link to the real executable and takes its folder. The trailing slash lets
    // callers append a file name directly.
    ImageFolder() : m_path(QFileInfo("/proc/self/exe").canonicalPath() + "/Image/") {
        QDir().mkpath(m_path);
    }
    // Removes the folder with everything in it, including files that were there before the test.
    ~ImageFolder() { QDir(m_path).removeRecursively(); }
    QString Path() const { return m_path; }

private:
    QString m_path;
};

TEST_F(LauncherTest, TheLogoIsDrawnWhenItLoadsAndItsLackNeverKeepsTheLauncherShut) {
    ImageFolder images;
    // A stand-in logo: a banner with the product's name.
    QImage logo(398, 84, QImage::Format_RGB32);
    // A plain fill gives a known colour at the edges; the centred text leaves the pixel at (10,
    // 10) untouched for the check below.
    logo.fill(QColor(0, 90, 160));
    {
        QPainter painter(&logo);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPointSize(20);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("PC-Vestra"));
    }
    const struct {
        const char* what;
        QString file;  // written in the image folder, none when empty
        QByteArray content;
        bool loaded;
    } cases[] = {
        {"missing", {}, {}, false},
        {"not a picture", "VXlogo_s.bmp", "BM this is no bitmap", false},
        {"a bitmap, its name in another case", "vxlogo_S.BMP", "bmp", true},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty folder, so a file written for an earlier case cannot be
        // loaded in a later one.
        QDir(images.Path()).removeRecursively();
        QDir().mkpath(images.Path());
        // The content "bmp" is a marker for saving the real picture; other content is written as
        // it stands.
        if (c.content == "bmp") {
            ASSERT_TRUE(logo.save(images.Path() + c.file, "BMP"));
        } else if (!c.file.isEmpty()) {
            QFile f(images.Path() + c.file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        // Created after the file is written and closed, so the launcher finds the finished
        // picture.
        CVXToolsDlg launcher;
        launcher.show();
        EXPECT_TRUE(launcher.isVisible()) << c.what;
        EXPECT_EQ(launcher.LogoLoaded(), c.loaded) << c.what;
        const QImage shot = launcher.grab().toImage();
        // Checked both ways: the fill colour must appear when the logo loaded and must be absent
        // when it did not.
        EXPECT_EQ(shot.pixelColor(10, 10) == QColor(0, 90, 160), c.loaded) << c.what;
        if (c.loaded) SavePicture(&launcher, "vxtools-launcher.png");
    }
}

}  // namespace
