// A stop signal while dialogs and message boxes are up, as the four programs take it: every
// modal window above the main one is dismissed top down, then the main one closes as its close
// box closes it; a close under way is left to go on, and a second signal ends the program.
#include <signal.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "app_start.h"
#include "child_deadline.h"
#include "program_stop.h"
#include "prompt_ui_fixture.h"
#include "qt_print.h"
#include "stop_signals_taken.h"

namespace {

// A main window whose close runs `onClose` (by default: it closes).
class MainWindow : public QDialog {
public:
    std::function<void(QCloseEvent*)> onClose;
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        if (onClose) {
            onClose(e);
        } else {
            QDialog::closeEvent(e);
        }
    }
};

// Raises SIGTERM once the modal window on top is `depth` deep (the main one not counted).
void RaiseWhenModalDepth(int depth, std::vector<QWidget*>& stack) {
    QTimer::singleShot(0, [depth, &stack] {
        if (int(stack.size()) < depth || QApplication::activeModalWidget() != stack.back()) {
            RaiseWhenModalDepth(depth, stack);
            return;
        }
        ::raise(SIGTERM);
    });
}

// Runs action on the message box on top once one is up (a main window run modal is not one).
void WhenMessageBox(std::function<void(QMessageBox*)> action) {
    QTimer::singleShot(0, [action] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            WhenMessageBox(action);
            return;
        }
        action(box);
    });
}

// Raises SIGTERM once menu is the popup on top.
void RaiseWhenPopup(QMenu* menu) {
    QTimer::singleShot(0, [menu] {
        if (QApplication::activePopupWidget() != menu) {
            RaiseWhenPopup(menu);
            return;
        }
        ::raise(SIGTERM);
    });
}

void PressWhenAsked(QMessageBox::StandardButton button) {
    WhenMessageBox([button](QMessageBox* box) { box->button(button)->click(); });
}

class ProgramStopTest : public WidgetPromptsTest {
protected:
    StopSignalsTaken taken;
    MainWindow main;
};

// Over the main window (run modal as the administration tool's, or shown and run by a loop as
// the settings window is): a small dialog, over it a Yes/No box (which a close alone would not
// take down), over that a password prompt. One signal ends them all without an answer and
// closes the main window once.
TEST_F(ProgramStopTest, AStopDismissesEveryModalWindowTopDownAndClosesTheMainOne) {
    for (const bool mainIsModal : {true, false}) {
        MainWindow window;
        std::vector<QWidget*> stack;
        std::vector<QString> ended;
        const platform::StopSignalWatcher watcher([&]() -> QWidget* { return &window; });
        QTimer::singleShot(0, [&] {
            QDialog small(&window);
            stack.push_back(&small);
            QTimer::singleShot(0, [&] {
                WhenModal([&](QWidget* box) { stack.push_back(box); });
                QTimer::singleShot(0, [&] {
                    WhenModal([&](QWidget* prompt) {
                        stack.push_back(prompt);
                        RaiseWhenModalDepth(3, stack);
                    });
                    const std::optional<QString> password = m_prompts.Password({.title = "p"});
                    ended.push_back(password ? "password " + *password : "password cancelled");
                });
                const int answer =
                    m_prompts.Message({.text = "q", .type = prompt::kMbYesNo | 0x20});
                ended.push_back(QStringLiteral("message %1").arg(answer));
            });
            const int result = small.exec();
            ended.push_back(QStringLiteral("small %1").arg(result));
        });
        // Should something stay up, every loop ends and the results show what stayed.
        QTimer failsafe;
        failsafe.start(60000);  // only a failure bound
        QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        int mainResult = -1;
        if (mainIsModal) {
            mainResult = window.exec();
        } else {
            QEventLoop loop;
            QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
            window.show();
            loop.exec();
            mainResult = window.result();
        }
        EXPECT_EQ(ended, (std::vector<QString>{"password cancelled",
                                               QStringLiteral("message %1").arg(prompt::kIdCancel),
                                               "small 0"}))
            << mainIsModal;
        EXPECT_EQ(window.closes, 1) << mainIsModal;
        EXPECT_EQ(mainResult, QDialog::Rejected) << mainIsModal;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << mainIsModal;
    }
}

// A popup menu run by its exec (a window menu, a context menu) runs a loop of its own as a modal
// window does: a stop closes it unchosen, then the dialog under it, then the main window.
TEST_F(ProgramStopTest, AStopClosesAPopupMenuUnchosenBeforeTheDialogUnderIt) {
    const platform::StopSignalWatcher watcher([&]() -> QWidget* { return &main; });
    std::vector<QString> ended;
    QTimer::singleShot(0, [&] {
        QDialog small(&main);
        QTimer::singleShot(0, [&] {
            QMenu menu(&small);
            menu.addAction(QStringLiteral("about"));
            RaiseWhenPopup(&menu);
            ended.push_back(menu.exec(QPoint(10, 10)) ? "menu chosen" : "menu unchosen");
        });
        ended.push_back(QStringLiteral("small %1").arg(small.exec()));
    });
    // Should the menu stay up, every loop ends and the test says so.
    bool stayed = false;
    QTimer failsafe;
    failsafe.start(60000);  // only a failure bound
    QObject::connect(&failsafe, &QTimer::timeout, [&stayed] {
        stayed = QApplication::activePopupWidget() != nullptr;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(main.exec(), QDialog::Rejected);
    EXPECT_FALSE(stayed);
    EXPECT_EQ(ended, (std::vector<QString>{"menu unchosen", "small 0"}));
    EXPECT_EQ(main.closes, 1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// Before the main window exists (a start prompt is up) the prompt is cancelled and the event
// loops end.
TEST_F(ProgramStopTest, AStopBeforeTheMainWindowCancelsTheStartPromptAndEndsTheLoop) {
    const platform::StopSignalWatcher watcher([]() -> QWidget* { return nullptr; });
    std::optional<std::optional<QString>> password;
    QTimer::singleShot(0, [&] {
        WhenModal([](QWidget*) { ::raise(SIGTERM); });
        password = m_prompts.Password({.title = "p"});
    });
    QTimer failsafe;
    failsafe.start(60000);  // only a failure bound
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    ASSERT_TRUE(password.has_value());
    EXPECT_FALSE(password->has_value());
}

// The main window's close asks (Yes, No, Cancel) while it holds the close under way.
void AskAtClose(MainWindow& window, prompt::Prompts& prompts,
                std::optional<platform::CloseUnderWay>& underWay) {
    window.onClose = [&](QCloseEvent* e) {
        e->ignore();
        if (underWay) return;
        underWay.emplace();
        int answer = 0;
        {
            const platform::CloseQuestion asking;
            answer = prompts.Message({.text = "save?", .type = prompt::kMbYesNoCancel});
        }
        if (answer == prompt::kIdCancel) {
            underWay.reset();
            return;
        }
        window.done(answer);
    };
}

// The close question was asked by the user, and was given up (Cancel) after a stop signal had
// found it up: the signal asked nothing more, and the next signal is a first one again. A close
// given up before the signal leaves nothing behind either.
TEST_F(ProgramStopTest, AStopLeavesAQuestionThatIsUpAndAfterACancelTheNextStopAsksAgain) {
    std::optional<platform::CloseUnderWay> underWay;
    AskAtClose(main, m_prompts, underWay);
    const platform::StopSignalWatcher watcher([&]() -> QWidget* { return &main; });
    std::vector<QString> seen;
    QTimer::singleShot(0, [&] {
        WhenMessageBox([&](QMessageBox* question) {
            ::raise(SIGTERM);
            QTimer::singleShot(100, [&, question] {
                seen.push_back(QApplication::activeModalWidget() == question ? "still up" : "gone");
                PressWhenAsked(QMessageBox::Cancel);
                QTimer::singleShot(0, [&] {
                    // Given up: the next signal asks anew, and is answered No.
                    PressWhenAsked(QMessageBox::No);
                    ::raise(SIGTERM);
                });
            });
        });
        main.close();  // the user's close box
    });
    QTimer failsafe;  // should a question not come, every loop ends and the test fails
    failsafe.start(60000);  // only a failure bound
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(main.exec(), prompt::kIdNo);
    EXPECT_EQ(seen, std::vector<QString>{"still up"});
    EXPECT_EQ(main.closes, 2);  // the close box and the second signal: the first closed nothing
}

// Where the stop signal meets a close.
enum class SignalAt { TheWait, TheQuestion, NoClose };

struct CloseBoxesCase {
    const char* name;
    SignalAt signalAt;
    int boxes;  // the close shows these one after another, each after the signal
};

// A close that a stop signal found under way, or started, dismisses every box it shows after the
// signal, whenever that box opens: here the close asks, waits for its pages with no box up, and
// then tells what failed. The close question itself stays with the user, who answers Yes.
TEST_F(ProgramStopTest, AStopDismissesEveryBoxTheCloseShowsAfterIt) {
    const CloseBoxesCase cases[] = {
        {"one box, the signal while the close waits", SignalAt::TheWait, 1},
        {"two boxes in a row, the signal at the question", SignalAt::TheQuestion, 2},
        {"two boxes in a row, the signal starts the close", SignalAt::NoClose, 2},
    };
    for (const CloseBoxesCase& c : cases) {
        MainWindow window;
        std::optional<platform::CloseUnderWay> underWay;
        std::vector<QString> ended;
        bool questionStayed = false;
        window.onClose = [&](QCloseEvent* e) {
            e->ignore();
            if (underWay) return;
            underWay.emplace();
            {
                const platform::CloseQuestion asking;
                WhenMessageBox([&](QMessageBox* question) {
                    if (c.signalAt == SignalAt::TheQuestion) ::raise(SIGTERM);
                    // A signal leaves the question up; the user then answers it.
                    QTimer::singleShot(100, [&, question] {
                        questionStayed = QApplication::activeModalWidget() == question;
                        question->button(QMessageBox::Yes)->click();
                    });
                });
                const int answer =
                    m_prompts.Message({.text = "save?", .type = prompt::kMbYesNoCancel});
                ended.push_back(QStringLiteral("question %1").arg(answer));
            }
            {
                // The save waits for its pages, no box up.
                QEventLoop pages;
                if (c.signalAt == SignalAt::TheWait) QTimer::singleShot(0, [] { ::raise(SIGTERM); });
                QTimer::singleShot(200, &pages, &QEventLoop::quit);
                pages.exec();
            }
            for (int i = 0; i < c.boxes; ++i) {
                const int answer = m_prompts.Message(
                    {.text = QStringLiteral("failed %1").arg(i), .type = prompt::kMbYesNo | 0x20});
                ended.push_back(QStringLiteral("box %1").arg(answer));
            }
            window.done(QDialog::Accepted);
        };
        const platform::StopSignalWatcher watcher([&]() -> QWidget* { return &window; });
        QTimer::singleShot(0, [&] {
            if (c.signalAt == SignalAt::NoClose) {
                ::raise(SIGTERM);
            } else {
                window.close();  // the user's close box
            }
        });
        bool stayed = false;  // should a box stay up, every loop ends and the test says so
        QTimer failsafe;
        failsafe.start(60000);  // only a failure bound
        QObject::connect(&failsafe, &QTimer::timeout, [&stayed] {
            stayed = true;
            QCoreApplication::exit(1);
        });
        EXPECT_EQ(window.exec(), QDialog::Accepted) << c.name;
        EXPECT_FALSE(stayed) << c.name;
        std::vector<QString> expected{QStringLiteral("question %1").arg(prompt::kIdYes)};
        for (int i = 0; i < c.boxes; ++i) {
            expected.push_back(QStringLiteral("box %1").arg(prompt::kIdCancel));
        }
        EXPECT_EQ(ended, expected) << c.name;
        EXPECT_TRUE(questionStayed) << c.name;
        EXPECT_EQ(window.closes, 1) << c.name;
    }
}

// In a child process: a program whose main window asks at its close, driven by `drive` once its
// loop runs; it ends normally only should no signal end it. Should the close wait in its question
// with no signal ending it, the child's deadline ends it and says so.
void RunAskingProgram(const std::function<void(MainWindow&)>& drive) {
    SetChildDeadline("the program runs on: no second stop signal ended it in its close question");
    StopSignalsTaken taken;
    int argc = 1;
    char name[] = "prompt_ui_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    prompt::WidgetPrompts prompts;
    MainWindow window;
    std::optional<platform::CloseUnderWay> underWay;
    AskAtClose(window, prompts, underWay);
    const platform::StopSignalWatcher watcher([&]() -> QWidget* { return &window; });
    drive(window);
    window.exec();
    std::exit(0);
}

// Runs action once no stop signal is pending any more: the program's watcher has taken each.
void WhenStopSignalsTaken(std::function<void()> action) {
    QTimer::singleShot(1, [action] {
        sigset_t pending;
        ::sigpending(&pending);
        if (sigismember(&pending, SIGTERM) || sigismember(&pending, SIGINT)) {
            WhenStopSignalsTaken(action);
            return;
        }
        action();
    });
}

// The close question is up (the user's close box) when a stop signal comes; it stays up, and a
// second signal ends the program by the signal, the close not finished.
void SecondStopWhileTheUsersQuestionIsUp() {
    RunAskingProgram([](MainWindow& window) {
        QTimer::singleShot(0, [&window] {
            WhenMessageBox([&window](QMessageBox* question) {
                ::raise(SIGTERM);
                // Once the program has taken that signal: a second one raised before would be
                // one with it.
                WhenStopSignalsTaken([&window, question] {
                    if (QApplication::activeModalWidget() == question && window.closes == 1) {
                        std::fprintf(stderr, "asked once, still up\n");
                    }
                    ::raise(SIGTERM);
                });
            });
            window.close();
        });
    });
}

// The stop's own close waits in its question when a second signal comes.
void SecondStopWhileTheStopsQuestionIsUp() {
    RunAskingProgram([](MainWindow&) {
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });  // its close asks
        WhenMessageBox([](QMessageBox*) { ::raise(SIGTERM); });
    });
}

TEST(ProgramStopDeathTest, ASecondStopWhileTheCloseAsksEndsTheProgramByIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EXPECT_EXIT(SecondStopWhileTheUsersQuestionIsUp(), ::testing::KilledBySignal(SIGTERM),
                "asked once, still up\n(.|\n)*second stop signal");
    EXPECT_EXIT(SecondStopWhileTheStopsQuestionIsUp(), ::testing::KilledBySignal(SIGTERM),
                "second stop signal");
}

}  // namespace
