#pragma once
// Window messages between the launcher's objects: a message number with its two parameters,
// delivered to a QObject as an event whose handler may set a result. WM_COMMAND carries the
// command number in wParam.
//
// Threads: the UI thread.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>

inline constexpr unsigned WM_NULL = 0x0000;
inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_TIMER = 0x0113;
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned WM_RBUTTONDOWN = 0x0204;
inline constexpr unsigned WM_RBUTTONUP = 0x0205;
inline constexpr unsigned WM_MBUTTONUP = 0x0208;

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(unsigned message, uintptr_t wParam, intptr_t lParam)
        : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}
    static QEvent::Type EventType();

    unsigned Message() const { return m_message; }
    uintptr_t WParam() const { return m_wParam; }
    intptr_t LParam() const { return m_lParam; }
    intptr_t Result() const { return m_result; }
    void SetResult(intptr_t result) { m_result = result; }

private:
    unsigned m_message;
    uintptr_t m_wParam;
    intptr_t m_lParam;
    intptr_t m_result = 0;
};

// Delivers the message at once and returns the handler's result (0 when none handled it).
intptr_t SendWindowMessage(QObject* target, unsigned message, uintptr_t wParam, intptr_t lParam);
// Queues the message for the target's next turn of the event loop.
void PostWindowMessage(QObject* target, unsigned message, uintptr_t wParam, intptr_t lParam);

// The application's main window, which the tray's commands reach; null when none is set.
QWidget* MainWindow();
void SetMainWindow(QWidget* window);
