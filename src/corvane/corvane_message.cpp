/*
 * Supplies the event type and the event that carries a value between threads. The type is
 * registered inside a function, so a call from another file's static initialisation gets a valid
 * id too. The constructor's release store pairs with the acquire loads in Value and the
 * destructor.
 */
#include "corvane_message.h"

QEvent::Type CorvaneMessageType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

const unsigned int g_uCorvaneMessage = static_cast<unsigned int>(CorvaneMessageType());

CorvaneMessageEvent::CorvaneMessageEvent(const Variant& value)
    : QEvent(CorvaneMessageType()), m_value(value) {
    m_published.store(true, std::memory_order_release);
}

CorvaneMessageEvent::~CorvaneMessageEvent() {
    (void)m_published.load(std::memory_order_acquire);
}

const Variant& CorvaneMessageEvent::Value() const {
    (void)m_published.load(std::memory_order_acquire);
    return m_value;
}
