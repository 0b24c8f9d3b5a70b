#pragma once
// "Corvane_Message": what a registered window receives. Each delivered value arrives as a
// CorvaneMessageEvent posted to the window, handled on the window's thread in its
// QObject::event(); the handler copies the value and never keeps the event.

#include <QEvent>
#include <atomic>

#include "variant.h"

inline constexpr char kCorvaneMessageName[] = "Corvane_Message";

// The event type, registered once per process.
QEvent::Type CorvaneMessageType();
// The same id, filled during static initialisation.
extern const unsigned int g_uCorvaneMessage;

class CorvaneMessageEvent : public QEvent {
public:
    explicit CorvaneMessageEvent(const Variant& value);
    ~CorvaneMessageEvent() override;
    const Variant& Value() const;

private:
    Variant m_value;
    // Publishes m_value from the posting thread to the receiving one in a way that
    // ThreadSanitizer can see (Qt's event queue lock is invisible to it).
    std::atomic<bool> m_published{false};
};
