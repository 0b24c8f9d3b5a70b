/*
 * Carries page messages over Qt's event system, either delivered directly with an answer or queued
 * without one.
 */
#include "page_message.h"

#include <QCoreApplication>
#include <QObject>
#include <QtEndian>
#include <cstring>

PageMessageEvent::PageMessageEvent(unsigned msg, quintptr w, qintptr l)
    : QEvent(EventType()), message(msg), wParam(w), lParam(l) {}

PageMessageEvent::~PageMessageEvent() = default;

QEvent::Type PageMessageEvent::EventType() {
    // Registered on first use and kept, since every registration yields a different number and
    // receivers compare against this one.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

qintptr SendPageMessage(QObject* target, unsigned message, quintptr wParam, qintptr lParam) {
    if (target == nullptr) return 0;
    PageMessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(target, &event);
    return event.result;
}

void PostPageMessage(QObject* target, unsigned message, quintptr wParam, qintptr lParam) {
    if (target == nullptr) return;
    // Must be on the heap: the event queue takes ownership and deletes it after delivery.
    QCoreApplication::postEvent(target, new PageMessageEvent(message, wParam, lParam));
}
