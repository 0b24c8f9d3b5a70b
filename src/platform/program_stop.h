#pragma once
// How a stop signal (SIGINT, SIGTERM: a log-out, a shutdown, Ctrl+C) ends a program with
// windows: whatever dialog or message box is up, the program closes as its main window's close
// box closes it, and ends.

#include <QObject>
#include <cstdint>
#include <functional>

#include "unique_fd.h"

class QSocketNotifier;
class QWidget;

namespace platform {

// Held by a program's close from its first step (its question included) until the program
// ends, or until the close is given up (the question answered Cancel). While one is held a stop
// signal asks nothing more and does not close again: the close goes on, and a second stop signal
// ends the program at once. UI thread only.
class CloseUnderWay {
public:
    CloseUnderWay();
    ~CloseUnderWay();
    CloseUnderWay(const CloseUnderWay&) = delete;
    CloseUnderWay& operator=(const CloseUnderWay&) = delete;

    static bool Held();
    // Which close is held: a new one after a close was given up is another.
    static std::uint64_t Serial();
};

// Held by a close while its question is up. A stop signal leaves that question to the user;
// past it, every box the close shows on its way (a failed save, say), up at the signal or opened
// after it, is dismissed so that the close goes on to its end.
class CloseQuestion {
public:
    CloseQuestion();
    ~CloseQuestion();
    CloseQuestion(const CloseQuestion&) = delete;
    CloseQuestion& operator=(const CloseQuestion&) = delete;

    static bool Up();
};

// Takes SIGINT and SIGTERM on the thread that made it (the UI thread), by way of a signal
// descriptor watched by the event loop. Make it after the application object. Without
// PrepareProgramStart the signals keep their default action and nothing here runs.
//
// A stop signal, while no close is under way, dismisses every popup menu and modal window but
// the main one, top down, as if each were cancelled (a menu closes unchosen, a dialog is
// rejected, a message box answers Cancel), and then closes the main window as its close box
// does; without a main window the event loops end. A stop signal while a close is under way
// (CloseUnderWay) leaves it to go on. Whether the signal found that close or started it, every
// popup menu and modal window the close shows past its question (CloseQuestion) is dismissed,
// whenever it opens. A further stop signal while the close the first one started or found still
// runs (it waits in its question, or for its last step) ends the program at once by that
// signal's default action, after one line on stderr: nothing the close would still do, a save
// included, runs.
class StopSignalWatcher : public QObject {
public:
    // mainWindow: the program's main window at the moment of the signal, or null.
    explicit StopSignalWatcher(std::function<QWidget*()> mainWindow);
    ~StopSignalWatcher() override;
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool DismissingForClose() const;
    void Drain();
    void Stop();

    std::function<QWidget*()> m_mainWindow;
    bool m_stopping = false;          // windows are being closed for a stop
    std::uint64_t m_leftToClose = 0;  // a signal found this close under way and let it go on
    UniqueFd m_fd;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace platform
