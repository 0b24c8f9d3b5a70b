#pragma once
// Windows across processes of this session: a top-level window is published under its text;
// another process (or this one) finds it by that exact text and sends it registered messages,
// show, hide and close requests, or a block of bytes. Each process serves its published
// windows through one Unix socket in the session's runtime folder (0700); every request to
// another process has a time limit, so a hung peer cannot hang the sender.
//
// Threads: Publish, Unpublish and SetMessageHandler on the UI thread (which must run a Qt event
// loop); the remote operations on any thread. Handlers run on the UI thread.

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform::desktop {

// Show commands, with the values the programs pass.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_SHOWNA = 8;

inline constexpr int kDefaultTimeoutMs = 5000;

// A window of some process of this session.
struct RemoteWindow {
    int64_t pid = 0;
    uint32_t id = 0;
};

// A registered message arriving at a published window: (message name, wParam, lParam) -> result.
using MessageHandler =
    std::function<intptr_t(const QString& message, intptr_t wParam, intptr_t lParam)>;
// A block of bytes arriving with a number; senderExe is the full path of the sending process's
// executable as the kernel reports it (for the receiver's check).
using CopyDataHandler =
    std::function<intptr_t(uint64_t number, const QByteArray& data, const QString& senderExe)>;

// Makes a top-level window findable under its windowTitle() (read at every lookup). Show and
// hide requests call setVisible on it; close requests call close(), so closeEvent decides.
void Publish(QWidget* window);
void Unpublish(QWidget* window);
void SetMessageHandler(QWidget* window, MessageHandler handler);
void SetCopyDataHandler(QWidget* window, CopyDataHandler handler);

// Shows a window of this process as SW_SHOWNA does: the platform is asked not to activate it,
// so the keyboard stays where the user is typing (its setVisible still decides whether it
// shows). Later shows activate as usual.
void ShowWithoutActivating(QWidget* window);

// The first published top-level window of this session whose text is exactly `text`.
std::optional<RemoteWindow> FindWindow(const QString& text, int timeoutMs = kDefaultTimeoutMs);

// Delivers a registered message and waits for the handler's result; nullopt when the window is
// gone, has no handler, or the time ran out.
std::optional<intptr_t> SendMessage(const RemoteWindow& window, const QString& message,
                                    intptr_t wParam, intptr_t lParam,
                                    int timeoutMs = kDefaultTimeoutMs);
// Queues a registered message without waiting for it to be handled; false when not delivered
// (no such window, or it has no message handler).
bool PostMessage(const RemoteWindow& window, const QString& message, intptr_t wParam,
                 intptr_t lParam, int timeoutMs = kDefaultTimeoutMs);
// Posts a registered message to every published window of the session; the number reached
// (windows with a message handler, in the processes that answered in time).
int BroadcastMessage(const QString& message, intptr_t wParam, intptr_t lParam,
                     int timeoutMs = kDefaultTimeoutMs);

// SW_HIDE hides, SW_SHOW, SW_SHOWNORMAL and SW_SHOWNA show (the window's setVisible decides);
// false for other commands, or when the window is gone or the time ran out.
bool ShowWindow(const RemoteWindow& window, int showCommand, int timeoutMs = kDefaultTimeoutMs);
// Asks the window to close. With wait, returns once the close was handled (the window's
// closeEvent has run); without, once the request was queued.
bool CloseWindow(const RemoteWindow& window, bool wait, int timeoutMs = kDefaultTimeoutMs);

std::optional<intptr_t> SendCopyData(const RemoteWindow& window, uint64_t number,
                                     const QByteArray& data, int timeoutMs = kDefaultTimeoutMs);

// The full path of the executable that runs the window's process (whose user the layer has
// checked to be this one), as the kernel reports it; empty when the process is gone.
QString WindowExecutable(const RemoteWindow& window);

// While one lives on a thread, that thread's requests to other processes end unanswered as soon
// as fd is readable, as if their time had run out: a start that waits for an older copy of its
// program heeds a stop signal (StopSignalWait::Fd) at once. Nothing is asked while fd is
// readable; a request that reached its receiver may still be carried out there. A request to
// this process itself is not cut short. fd -1 cuts nothing; the innermost one counts.
class GiveUpWhenReadable {
public:
    explicit GiveUpWhenReadable(int fd);
    ~GiveUpWhenReadable();
    GiveUpWhenReadable(const GiveUpWhenReadable&) = delete;
    GiveUpWhenReadable& operator=(const GiveUpWhenReadable&) = delete;

private:
    int m_outer;
};

// The session runtime folder of the desktop layer (created 0700): $PCVESTRA_SESSION_DIR, else
// $XDG_RUNTIME_DIR/pcvestra-desktop, else /tmp/pcvestra-desktop-<uid>. Empty when it cannot be
// made or is not private to this user.
QString SessionFolder();

}  // namespace platform::desktop
