/*
 * Wraps a numbered message in a Qt event, sent synchronously for a result or queued without one.
 */
#include "window_message.h"

#include <QCoreApplication>

namespace {

QPointer<QWidget>& MainWindowSlot() {
    // QPointer resets to null when the widget is destroyed, so no dangling pointer is returned.
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

QEvent::Type WindowMessageEvent::EventType() {
    // Registered once: another call would yield a different number.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

intptr_t SendWindowMessage(QObject* target, unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (target == nullptr) return 0;
    WindowMessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(target, &event);
    return event.Result();
}

void PostWindowMessage(QObject* target, unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (target == nullptr) return;
    // Heap-allocated because the event queue takes ownership and deletes it.
    QCoreApplication::postEvent(target, new WindowMessageEvent(message, wParam, lParam));
}

QWidget* MainWindow() {
    return MainWindowSlot();
}

void SetMainWindow(QWidget* window) {
    MainWindowSlot() = window;
}
