#pragma once
// A program's sender thread: pops its queue's items one at a time and hands each to SendIPC
// until stopped. The stop is bounded whatever the receiver does: a send still in flight when
// the wait runs out is aborted, so the close never waits out a silent relay, and what could
// not be sent is said on stderr.
//
// Threads: Start, Stop and Running on one thread (the owner's); the thread itself only pops
// and sends. The queue must outlive the SenderThread.

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "abort_signal.h"
#include "delivery_queue.h"

// How long a stop waits for a send in flight before aborting it.
inline constexpr std::chrono::milliseconds kSenderStopWait{2000};

class SenderThread {
public:
    // label names the sender in its traces ("XVUI", "VXT_Date").
    SenderThread(DeliveryQueue& queue, QString label);
    ~SenderThread();  // Stop()
    SenderThread(const SenderThread&) = delete;
    SenderThread& operator=(const SenderThread&) = delete;

    // Clears g_bStopDelivery and starts the thread unless it runs. false when no thread could
    // be had, or after Stop.
    bool Start();
    bool Running() const { return m_thread.joinable(); }

    // Sets g_bStopDelivery, stops the queue and waits up to `wait` for the thread to end; a send
    // still in flight then is aborted and the thread joined. Returns how many items were not
    // sent (left in the queue, or aborted in flight); when any, says so on stderr. A second
    // call returns 0. The queue stays stopped: a SenderThread runs once.
    std::size_t Stop(std::chrono::milliseconds wait = kSenderStopWait);

private:
    void Run();

    DeliveryQueue& m_queue;
    const QString m_label;
    corvane::AbortSignal m_abort;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_finished = false;    // the thread's loop has ended
    bool m_stopped = false;     // Stop ran (owner's thread only)
    std::size_t m_dropped = 0;  // taken but not sent: aborted, or taken after the stop
    std::thread m_thread;       // last: joined before the members above go
};
