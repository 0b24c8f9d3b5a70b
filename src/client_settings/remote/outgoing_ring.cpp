/*
 * Queues page blocks in a fixed ring and sends one per timer tick; m_waiting tells a full ring
 * from an empty one, since m_read equals m_write in both.
 */
#include "remote/outgoing_ring.h"

#include <new>

namespace xvui {

int OutgoingRing::HandOver(QByteArrayView data) {
    if (data.isEmpty() || m_waiting == kSlots) return 0;
    try {
        m_slots[m_write] = data.toByteArray();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    m_write = m_write + 1 == kSlots ? 0 : m_write + 1;
    ++m_waiting;
    m_timer->Arm(kFirstDelay);
    return 1;
}

void OutgoingRing::OnTimer() {
    m_timer->Kill();
    if (m_waiting == 0) return;
    // The slot is released and counted out before m_send runs, so the ring is already consistent
    // if sending leads back here.
    const QByteArray block = std::move(m_slots[m_read]);
    m_slots[m_read] = QByteArray();
    m_read = m_read + 1 == kSlots ? 0 : m_read + 1;
    --m_waiting;
    m_send(block);
    if (m_waiting > 0) m_timer->Arm(kNextDelay);
}

}  // namespace xvui
