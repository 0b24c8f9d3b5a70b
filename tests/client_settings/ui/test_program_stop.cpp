// A stop signal (a log-out, a shutdown) at each modal moment of the settings program, in this
// process: its dialogs, boxes and prompts are real windows, a stop-signal watcher takes the
// signals as the program's does (of the settings window, or of none before it), and the signal
// is raised while they are up. Whatever is up goes
// unanswered, then the window closes as its close box closes it (the close question asked once),
// or, before the window, the start ends.
#include <signal.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "XVPW.h"
#include "XVSN.h"
#include "program_stop.h"
#include "start_checks.h"
#include "stop_signals_taken.h"
#include "widget_prompts.h"
#include "window_fixture.h"
#include "xvui_app.h"

namespace {

// How long a window may stay up after the signal before it is taken down as one that stayed, and
// how long a run may take to end: both bound only a failure, on a busy machine as well.
constexpr int kStayMs = 30000;
constexpr int kEndMs = 2 * kStayMs;

// Every prompt as a real window, but the close question: the test answers that one, so that the
// close it belongs to can be seen to run once.
class WindowsButTheCloseQuestion : public prompt::ForwardingPrompts {
public:
    explicit WindowsButTheCloseQuestion(const QStringList& closeAnswers)
        : closeQuestions(closeAnswers) {}
    int Message(const prompt::MessageRequest& r) override {
        if (prompt::KeyOf(r) == u"24326") {
            if (whileAsked) whileAsked();
            return closeQuestions.Message(r);
        }
        return m_windows.Message(r);
    }

    prompt::AnsweredPrompts closeQuestions;
    std::function<void()> whileAsked;  // runs while the close question is up

protected:
    prompt::Prompts& Next() override { return m_windows; }

private:
    prompt::WidgetPrompts m_windows;
};

// What a modal window is, for a test's list: its object name, else its class.
QString NameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// An act on the window on top (a dialog, a box, a prompt or a popup menu).
using Step = std::function<void(QWidget* top)>;

Step Click(const char* button) {
    return [button](QWidget* top) {
        auto* b = top->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
    };
}

Step Type(const char* field, const char* text, const char* button) {
    return [=](QWidget* top) {
        auto* edit = top->findChild<QLineEdit*>(QString::fromLatin1(field));
        ASSERT_NE(edit, nullptr) << field;
        edit->setText(QString::fromUtf8(text));
        Click(button)(top);
    };
}

// Each time another window comes on top, the next step acts on it; once the steps are done, a
// stop signal is raised. `seen` lists the windows that came on top. Should a window stay up
// kStayMs after the signal, it is closed (and listed in `stayed`), so that the test ends and
// fails instead of hanging.
class ModalDriver : public QObject {
public:
    explicit ModalDriver(std::vector<Step> steps) : m_steps(std::move(steps)) {
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, [this] { Tick(); });
        m_poll.start();
    }

    QStringList seen;
    QStringList stayed;

private:
    static QWidget* Top() {
        if (QWidget* popup = QApplication::activePopupWidget()) return popup;
        return QApplication::activeModalWidget();
    }
    void Tick() {
        QWidget* top = Top();
        if (m_raised) {
            if (top && m_signalled.hasExpired()) {
                stayed << NameOf(top);
                top->close();
                if (auto* dialog = qobject_cast<QDialog*>(top)) dialog->reject();
            }
            return;
        }
        // A window seen before that shows again between two others (a dialog under the one that
        // closed, before the next opens) is no new moment.
        if (!top || !top->isVisible()) return;
        for (const QPointer<QWidget>& w : m_seen) {
            if (w == top) return;
        }
        m_seen.emplace_back(top);
        seen << NameOf(top);
        if (m_next < m_steps.size()) {
            // From the event loop: a step that opens a modal window runs its loop there, and
            // this poll goes on.
            QTimer::singleShot(0, top, [top, step = m_steps[m_next++]] { step(top); });
            return;
        }
        m_raised = true;
        m_signalled.setRemainingTime(kStayMs);
        ::raise(SIGTERM);
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    std::vector<QPointer<QWidget>> m_seen;
    bool m_raised = false;
    QTimer m_poll;
    QDeadlineTimer m_signalled;
};

QByteArray OnePage() {
    return TestCategory("C", "Tab") + TestSection("XVRec0.dll", "Rec", 7);
}

// A moment of the built window: how it is opened from the window, the steps that lead further
// in, and the windows on top one after the other until the signal.
struct WindowMoment {
    const char* name;
    std::function<void(CXVUIDlg&)> open;
    std::vector<Step> steps;
    QStringList modals;
};

void ClickOn(CXVUIDlg& w, const char* button) {
    w.findChild<QPushButton*>(QString::fromLatin1(button))->click();
}

// The window menu, as a right click in the caption band opens it.
void OpenWindowMenu(CXVUIDlg& w) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(40, 5), w.mapToGlobal(QPoint(40, 5)));
    QApplication::sendEvent(&w, &e);
}

const WindowMoment kWindowMoments[] = {
    {"OtherFunctions", [](CXVUIDlg& w) { ClickOn(w, "otherFunctions"); }, {}, {"CETCMenuDlg"}},
    {"RebootWaitTimeOverOtherFunctions",
     [](CXVUIDlg& w) { ClickOn(w, "otherFunctions"); },
     {Click("rebootDelay")},
     {"CETCMenuDlg", "CSetRebootDelayDlg"}},
    // 16 is out of range: the range message comes over the dialog, which keeps the 16.
    {"RangeMessageOverRebootWaitTime",
     [](CXVUIDlg& w) { ClickOn(w, "otherFunctions"); },
     {Click("rebootDelay"), Type("delay", "16", "ok")},
     {"CETCMenuDlg", "CSetRebootDelayDlg", "QMessageBox"}},
    {"AboutBoxOverOtherFunctions",
     [](CXVUIDlg& w) { ClickOn(w, "otherFunctions"); },
     {Click("versionInfo")},
     {"CETCMenuDlg", "CAboutDlg"}},
    {"PasswordChangeOverOtherFunctions",
     [](CXVUIDlg& w) { ClickOn(w, "otherFunctions"); },
     {Click("changePassword"), Type("password", "pw", "ok")},
     {"CETCMenuDlg", "QDialog", "QDialog"}},
    {"WizardQuestionOverOtherFunctions",
     [](CXVUIDlg& w) { ClickOn(w, "otherFunctions"); },
     {Click("settingsWizard")},
     {"CETCMenuDlg", "QMessageBox"}},
    {"PackageFileDialogOverOtherFunctions",
     [](CXVUIDlg& w) { ClickOn(w, "otherFunctions"); },
     {Click("openSettings")},
     {"CETCMenuDlg", "QFileDialog"}},
    {"AboutBox", [](CXVUIDlg& w) { w.ShowAbout(); }, {}, {"CAboutDlg"}},
    {"ProtectionStateChoice", [](CXVUIDlg& w) { ClickOn(w, "selectState"); }, {}, {"CEndXVUIDlg"}},
    // The first category's switches ask before they change.
    {"SwitchQuestion", [](CXVUIDlg& w) { ClickOn(w, "switch0"); }, {}, {"QMessageBox"}},
    // The window menu of the caption band, and the about box from it.
    {"WindowMenu", OpenWindowMenu, {}, {"QMenu"}},
    {"AboutBoxFromTheWindowMenu",
     OpenWindowMenu,
     // As a click on its item: the menu goes, then the item acts.
     {[](QWidget* top) {
         auto* menu = static_cast<QMenu*>(top);
         QAction* about = menu->actions().first();
         menu->hide();
         about->trigger();
     }},
     {"QMenu", "CAboutDlg"}},
};

void PrintTo(const WindowMoment& m, std::ostream* os) {
    *os << m.name;
}

class WindowMomentTest : public XvuiWindowTest, public ::testing::WithParamInterface<WindowMoment> {
protected:
    StopSignalsTaken taken;
};

// One signal: what is up goes unanswered and changes nothing, the close question is asked once
// (answered Yes here), and the close saves what was edited before the moment and starts the
// switcher, as from the close box.
TEST_P(WindowMomentTest, OneStopDismissesWhatIsUpAndTheCloseAsksOnce) {
    const WindowMoment& moment = GetParam();
    Install(OnePage(), {"XVRec0.dll"});
    ASSERT_TRUE(xvsn::StoreSettingsPassword(folder.Path(), u"pw"));
    ASSERT_TRUE(WriteItems(folder.Path() + "XV.dat", {{1, 1}, {51, 9}}));
    CXVUIDlg& w = Open();
    ASSERT_EQ(g_nRebootDelay, 9);
    PageOf(7)->setProperty("value", 4242);  // edited before the moment

    WindowsButTheCloseQuestion prompts({"Yes", "Yes"});
    const prompt::ScopedPrompts scoped(prompts);
    const platform::StopSignalWatcher stop([this]() -> QWidget* { return window.get(); });
    ModalDriver driver(moment.steps);
    QTimer::singleShot(0, &w, [&w, &moment] { moment.open(w); });
    EXPECT_TRUE(WaitUntil([&] { return ended; }, kEndMs));
    WaitUntil([&] { return !driver.stayed.isEmpty(); }, 300);

    EXPECT_EQ(driver.seen, moment.modals);
    EXPECT_TRUE(driver.stayed.isEmpty()) << driver.stayed.join(", ").toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QStringList asked;
    for (const auto& a : prompts.closeQuestions.AskedSoFar()) asked << a.kind + u' ' + a.key;
    EXPECT_EQ(asked, QStringList{"message 24326"});
    EXPECT_FALSE(w.isVisible());
    // Saved and applied as after Yes, with nothing of the moment in it.
    EXPECT_EQ(ReadItem(folder.Path() + "XV.dat", 1007), 4242);
    EXPECT_EQ(ReadItem(folder.Path() + "XV.dat", 1), 1);
    EXPECT_EQ(ReadItem(folder.Path() + "XV.dat", 51), 9);
    EXPECT_EQ(platform::ini::ReadString(folder.Path() + "XVDlg.ini", "XVRec0.dll", "DISABLE", ""),
              "0");
    EXPECT_TRUE(WaitUntil([&] { return !SwitchArgs().isEmpty(); }));
    EXPECT_EQ(SwitchArgs(), "/run:on:pw\n");
}

INSTANTIATE_TEST_SUITE_P(Moments, WindowMomentTest, ::testing::ValuesIn(kWindowMoments),
                         [](const auto& info) { return std::string(info.param.name); });

class ClosingWindowTest : public XvuiWindowTest {
protected:
    StopSignalsTaken taken;
};

// Past its question a close goes on through the boxes it shows on its way (here: the saved file
// cannot take the old one's place). A stop signal then dismisses them, asks nothing more, and the
// close goes on to its end as it would have: protection applied with the password.
TEST_F(ClosingWindowTest, AStopDismissesTheBoxesOfACloseUnderWayAndItGoesOnToItsEnd) {
    Install(OnePage(), {"XVRec0.dll"});
    ASSERT_TRUE(xvsn::StoreSettingsPassword(folder.Path(), u"pw"));
    ASSERT_TRUE(WriteItems(folder.Path() + "XV.dat", {{1, 1}}));
    CXVUIDlg& w = Open();
    ASSERT_TRUE(QFile::remove(folder.Path() + "XV.dat"));
    ASSERT_TRUE(QDir().mkpath(folder.Path() + "XV.dat/in-the-way"));

    WindowsButTheCloseQuestion prompts({"Yes"});
    const prompt::ScopedPrompts scoped(prompts);
    const platform::StopSignalWatcher stop([this]() -> QWidget* { return window.get(); });
    ModalDriver driver({});  // the signal comes at the first window on top
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    EXPECT_TRUE(WaitUntil([&] { return ended; }, kEndMs));
    WaitUntil([&] { return !driver.stayed.isEmpty(); }, 300);

    EXPECT_EQ(driver.seen, QStringList{"QMessageBox"});
    EXPECT_TRUE(driver.stayed.isEmpty()) << driver.stayed.join(", ").toStdString();
    QStringList asked;
    for (const auto& a : prompts.closeQuestions.AskedSoFar()) asked << a.kind + u' ' + a.key;
    EXPECT_EQ(asked, QStringList{"message 24326"});
    EXPECT_TRUE(WaitUntil([&] { return !SwitchArgs().isEmpty(); }));
    EXPECT_EQ(SwitchArgs(), "/run:on:pw\n");
}

// Lists the modal windows as they show; one that stays on top kStayMs is closed (and listed
// in `stayed`), so that the test ends and fails instead of hanging.
class ModalWindows : public QObject {
public:
    ModalWindows() {
        qApp->installEventFilter(this);
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, [this] { Tick(); });
        m_poll.start();
    }
    ~ModalWindows() override { qApp->removeEventFilter(this); }

    QStringList shown;
    QStringList stayed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && w->isModal()) shown << NameOf(w);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Tick() {
        QWidget* top = QApplication::activeModalWidget();
        if (top != m_top) {
            m_top = top;
            m_up.setRemainingTime(kStayMs);
        } else if (top && m_up.hasExpired()) {
            stayed << NameOf(top);
            if (auto* dialog = qobject_cast<QDialog*>(top)) dialog->reject();
        }
    }

    QPointer<QWidget> m_top;
    QDeadlineTimer m_up;
    QTimer m_poll;
};

// A signal that comes while the close question is up, the user then answering Yes: the save
// waits for its pages with no box up, and then shows two in a row, each after the signal (the
// saved file cannot take the old one's place; the default schedule's question). Both go
// unanswered, and the close goes on to its end: protection applied with the password.
TEST_F(ClosingWindowTest, AStopDismissesEveryBoxTheCloseOpensAfterIt) {
    Install(OnePage(), {"XVRec0.dll"});
    ASSERT_TRUE(xvsn::StoreSettingsPassword(folder.Path(), u"pw"));
    ASSERT_TRUE(WriteItems(folder.Path() + "XV.dat", {{1, 1}}));
    folder.Write("Schedule/XVSchedule.ini", "[SETTING]\r\nUSE=1\r\n");
    folder.Write("Schedule/DefaultScheduleSetting.xvs", "package before");
    CXVUIDlg& w = Open();
    ASSERT_TRUE(QFile::remove(folder.Path() + "XV.dat"));
    ASSERT_TRUE(QDir().mkpath(folder.Path() + "XV.dat/in-the-way"));

    WindowsButTheCloseQuestion prompts({"Yes"});
    prompts.whileAsked = [] { ::raise(SIGTERM); };
    const prompt::ScopedPrompts scoped(prompts);
    const platform::StopSignalWatcher stop([this]() -> QWidget* { return window.get(); });
    ModalWindows modals;
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    EXPECT_TRUE(WaitUntil([&] { return ended; }, 40000));

    EXPECT_EQ(modals.shown, (QStringList{"QMessageBox", "QMessageBox"}));
    EXPECT_TRUE(modals.stayed.isEmpty()) << modals.stayed.join(", ").toStdString();
    QStringList asked;
    for (const auto& a : prompts.closeQuestions.AskedSoFar()) asked << a.kind + u' ' + a.key;
    EXPECT_EQ(asked, QStringList{"message 24326"});
    EXPECT_EQ(folder.Read("Schedule/DefaultScheduleSetting.xvs"), "package before");
    EXPECT_TRUE(WaitUntil([&] { return !SwitchArgs().isEmpty(); }));
    EXPECT_EQ(SwitchArgs(), "/run:on:pw\n");
}

// A moment of the start, before the window: the password prompts, with no password stored (a
// new one is chosen and confirmed) or with one.
struct StartMoment {
    const char* name;
    const char16_t* stored;
    std::vector<Step> steps;
    QStringList modals;
};

const StartMoment kStartMoments[] = {
    {"NewPassword", nullptr, {}, {"QDialog"}},
    {"ConfirmedPassword", nullptr, {Type("password", "secret", "ok")}, {"QDialog", "QDialog"}},
    {"Password", u"pw", {}, {"QDialog"}},
};

void PrintTo(const StartMoment& m, std::ostream* os) {
    *os << m.name;
}

class StartMomentTest : public XvuiUiTest, public ::testing::WithParamInterface<StartMoment> {
protected:
    StopSignalsTaken taken;
};

// One signal: the prompt goes unanswered and the start ends there, without a window and with
// nothing stored; the program's event loops end.
TEST_P(StartMomentTest, OneStopCancelsThePromptAndEndsTheStart) {
    const StartMoment& moment = GetParam();
    if (moment.stored) {
        ASSERT_TRUE(xvsn::StoreSettingsPassword(folder.Path(), moment.stored));
    }
    const QByteArray stored = folder.Read("XVSettings.pw");
    prompt::WidgetPrompts windows;
    const prompt::ScopedPrompts scoped(windows);
    const platform::StopSignalWatcher stop(
        []() -> QWidget* { return theApp ? theApp->MainWindow() : nullptr; });

    xvui::StartChecks checks;
    checks.isAlreadyRunning = [] { return false; };
    checks.parseCommandLine = [] {};
    checks.consumeSkipPasswordFlag = [] { return 0; };
    checks.checkRunInServer = [] { return 0; };
    checks.askStartPassword = [this] { return xvpw::CheckSettingsPassword(folder.Path()); };
    std::optional<bool> passed;
    ModalDriver driver(moment.steps);
    QTimer::singleShot(0, [&] { passed = xvui::PassStartChecks(checks); });
    // Should the start not end the loops, this does.
    QTimer failsafe;
    failsafe.start(kEndMs);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);

    EXPECT_EQ(driver.seen, moment.modals);
    EXPECT_TRUE(driver.stayed.isEmpty()) << driver.stayed.join(", ").toStdString();
    ASSERT_TRUE(passed.has_value());
    EXPECT_FALSE(*passed);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(folder.Read("XVSettings.pw"), stored);
}

INSTANTIATE_TEST_SUITE_P(Moments, StartMomentTest, ::testing::ValuesIn(kStartMoments),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
