/*
 * Runs one thread that pops queued items and sends them one by one until the stop, then reports
 * how many were left unsent. Stop sets the shared flag, wakes the queue, gives a send in flight a
 * limited time, cuts it off if needed and joins. After Stop, the object cannot be started again.
 */
#include "sender_thread.h"

#include <exception>
#include <system_error>

#include "ipc_client.h"
#include "trace.h"

SenderThread::SenderThread(DeliveryQueue& queue, QString label)
    : m_queue(queue), m_label(std::move(label)) {}

// A std::thread destroyed while still joinable ends the program, so the join in Stop has to come
// first.
SenderThread::~SenderThread() {
    Stop();
}

bool SenderThread::Start() {
    if (m_stopped) return false;
    if (m_thread.joinable()) return true;
    try {
        // Run tests this flag before its first Pop, so it must be 0 before the thread exists.
        g_bStopDelivery = 0;
        m_thread = std::thread(&SenderThread::Run, this);
    } catch (const std::system_error& e) {
        platform::Trace(QStringLiteral("%1: no sender thread: %2")
                            .arg(m_label, QString::fromLocal8Bit(e.what())));
        return false;
    }
    return true;
}

void SenderThread::Run() {
    std::size_t dropped = 0;
    while (g_bStopDelivery.load() == 0) {
        std::unique_ptr<QueueItem> item = m_queue.Pop(&g_bStopDelivery);
        if (!item) continue;
        if (g_bStopDelivery.load() != 0) {  // one taken after the stop is dropped
            ++dropped;
            continue;
        }
        try {
            SendIPC(item->TargetApp(), item->Message(), 1, &m_abort);
        } catch (const std::exception& e) {
            platform::Trace(QStringLiteral("%1: send failed: %2")
                                .arg(m_label, QString::fromLocal8Bit(e.what())));
        }
        if (m_abort.Raised()) ++dropped;  // cut off in flight by the stop
    }
    // Setting m_finished under the mutex that Stop waits with keeps the wake-up from being lost
    // between its test and its wait.
    std::lock_guard lock(m_mutex);
    m_dropped = dropped;
    m_finished = true;
    m_ended.notify_all();
}

std::size_t SenderThread::Stop(std::chrono::milliseconds wait) {
    if (m_stopped) return 0;
    m_stopped = true;
    // With the flag set before the queue is stopped, an item popped from here on is counted as
    // dropped rather than sent.
    g_bStopDelivery = 1;
    m_queue.Stop();
    std::size_t notSent = 0;
    if (m_thread.joinable()) {
        {
            std::unique_lock lock(m_mutex);
            // A send in flight may still finish within the wait; past it, it is cut off.
            if (!m_ended.wait_for(lock, wait, [this] { return m_finished; })) m_abort.Raise();
        }
        m_thread.join();
        notSent = m_dropped;
    }
    // One send cut off and three items still queued give 4.
    notSent += m_queue.QueuedItems();
    if (notSent > 0) {
        platform::Report(QStringLiteral("%1 message(s) not sent at close and dropped: the "
                                        "receiver did not take them in time")
                             .arg(notSent));
    }
    return notSent;
}
