#pragma once
// Messages between the settings window and its pages, with the numbers both sides keep. A sent
// message runs the receiver's handler at once and gives its answer; a posted one is queued and
// handled later by the receiver's event loop. A receiver handles PageMessageEvent in event().

#include <QByteArray>
#include <QByteArrayView>
#include <QEvent>
#include <QtGlobal>
#include <cstdint>

#include "peer_record.h"

class QObject;

inline constexpr unsigned WM_PAGE_ENABLE_CHANGED = 12040;  // host to page, sent; lParam 1 on, 0 off
inline constexpr unsigned WM_PAGE_RESIZE = 12050;  // host to page; wParam width, lParam height
inline constexpr unsigned WM_PAGE_LOAD = 13000;    // host to page, sent
inline constexpr unsigned WM_PAGE_SAVE = 13010;    // host to page, sent
inline constexpr unsigned WM_PAGE_CLIENT_RECORD = 13050;   // host to page, sent; head, data
inline constexpr unsigned WM_PAGE_SEND_TO_CLIENT = 23145;  // page to host, sent; length, data

class PageMessageEvent : public QEvent {
public:
    PageMessageEvent(unsigned message, quintptr wParam, qintptr lParam);
    ~PageMessageEvent() override;

    // The one event type of page messages in this process.
    static QEvent::Type EventType();

    const unsigned message;
    const quintptr wParam;
    const qintptr lParam;
    qintptr result = 0;  // what the receiver answers
};

// Runs target's handler now and returns its answer; 0 for a null target or an unhandled
// message. Call on target's thread only.
qintptr SendPageMessage(QObject* target, unsigned message, quintptr wParam, qintptr lParam);

// Queues the message for target's event loop. Safe from any thread; a null target is ignored.
void PostPageMessage(QObject* target, unsigned message, quintptr wParam, qintptr lParam);
