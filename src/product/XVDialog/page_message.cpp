#include "page_message.h"

#include <QCoreApplication>
#include <QObject>
#include <QtEndian>
#include <cstring>

PageMessageEvent::PageMessageEvent(unsigned msg, quintptr w, qintptr l)
    : QEvent(EventType()), message(msg), wParam(w), lParam(l) {}

PageMessageEvent::~PageMessageEvent() = default;

QEvent::Type PageMessageEvent::EventType() {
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
    QCoreApplication::postEvent(target, new PageMessageEvent(message, wParam, lParam));
}

bool IsPeerRecord(const PeerRecord& head) {
    return std::memcmp(head.magic, "VXN", 3) == 0 && std::memcmp(head.version, "2.0L", 4) == 0;
}

QByteArray MakePeerRecord(std::int32_t code, QByteArrayView data) {
    QByteArray out(sizeof(PeerRecord), '\0');
    std::memcpy(out.data(), "VXN", 3);
    std::memcpy(out.data() + 4, "2.0L", 4);
    qToLittleEndian<std::int32_t>(code, out.data() + 8);
    qToLittleEndian<std::uint32_t>(std::uint32_t(data.size()), out.data() + 12);
    out.append(data.data(), data.size());
    return out;
}
