#pragma once
// The blocks that pages hand over for the edited client, sent one at a time: the first 50 ms
// after the latest hand-over, each further one 500 ms after the one before, so that a page is
// never made to wait. Qt Core only; the UI thread only.

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <chrono>
#include <functional>

namespace xvui {

// The one-shot timer that paces the ring; arming it again restarts it.
class PageSendTimer {
public:
    virtual ~PageSendTimer() = default;
    virtual void Arm(std::chrono::milliseconds delay) = 0;
    virtual void Kill() = 0;
};

class OutgoingRing {
public:
    static constexpr int kSlots = 50;
    static constexpr std::chrono::milliseconds kFirstDelay{50};
    static constexpr std::chrono::milliseconds kNextDelay{500};

    using Send = std::function<void(QByteArrayView block)>;
    // timer and send must outlive the ring.
    OutgoingRing(PageSendTimer* timer, Send send) : m_timer(timer), m_send(std::move(send)) {}

    // Keeps a copy of data and (re)arms the timer at 50 ms. Returns 1, or 0 for no data and
    // while 50 blocks wait (a waiting block is never overwritten).
    int HandOver(QByteArrayView data);

    // The timer fired: sends the oldest waiting block, and arms the timer at 500 ms while
    // more wait.
    void OnTimer();

    int Waiting() const { return m_waiting; }

private:
    PageSendTimer* m_timer;
    Send m_send;
    std::array<QByteArray, kSlots> m_slots;
    int m_read = 0;
    int m_write = 0;
    int m_waiting = 0;
};

}  // namespace xvui
