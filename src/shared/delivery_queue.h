#pragma once
// The request queue between a program's producers and its one delivery thread: items (a
// target registration name and a message) go in on any thread and come out, in push order,
// on the consumer, which delivers them over a kept connection per target.
//
// Threads: Push and Stop from any thread; Pop and PopBatch from the one consumer thread. The
// queue must outlive its consumer: join the consumer before destroying the queue (each round
// of a delivery in flight ends within the IPC time limit).

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "variant.h"

// The count of items a queue signals at most: the relay's, and the other programs'.
inline constexpr long kRelayQueueMaximum = 5000000;
inline constexpr long kProgramQueueMaximum = 50000;

// The stop flag of the program's delivery thread; 0 at start.
extern std::atomic<int> g_bStopDelivery;

class QueueItem {
public:
    // A target application has at most this many UTF-16 units.
    static constexpr int kMaxTargetChars = 29;

    // The message becomes a copy of text. Returns 0, or E_INVALIDARG (item unchanged) for a
    // target longer than kMaxTargetChars: the caller drops the message.
    int SetText(const QString& targetApp, const QString& text);
    // The message becomes a byte array with a copy of size bytes. Returns 0, or E_INVALIDARG
    // (item unchanged) for a target that is too long or bytes that cannot be copied.
    int SetBinary(const QString& targetApp, const uint8_t* bytes, int size);

    const QString& TargetApp() const { return m_targetApp; }
    const Variant& Message() const { return m_message; }

private:
    QString m_targetApp;
    Variant m_message;
};

class DeliveryQueue {
public:
    // maximumCount: how many items may be signalled at once (kRelayQueueMaximum or
    // kProgramQueueMaximum). pollingWait: Pop looks for the stop and for an item in turns
    // of 10 ms, with a 100 ms pause between rounds, instead of waiting for either.
    explicit DeliveryQueue(long maximumCount = kRelayQueueMaximum, bool pollingWait = false);
    // Frees every item still held; none of them is delivered.
    ~DeliveryQueue();
    DeliveryQueue(const DeliveryQueue&) = delete;
    DeliveryQueue& operator=(const DeliveryQueue&) = delete;

    // Appends item and signals it. Returns 1, or 0 when the signal count is at its maximum
    // (the item is queued all the same and taken after a later signal) or item is null.
    int Push(std::unique_ptr<QueueItem> item);

    // Waits for an item or the stop. Returns the head item, or null after the stop (with
    // *stopFlag set to 1). Once stopped, every call returns null at once, items or not.
    std::unique_ptr<QueueItem> Pop(std::atomic<int>* stopFlag);

    // Waits as Pop does, then takes up to maxItems (at least one) signalled items at once, in
    // push order. Empty after the stop (with *stopFlag set to 1).
    std::vector<std::unique_ptr<QueueItem>> PopBatch(std::atomic<int>* stopFlag,
                                                     std::size_t maxItems);

    // Signals the stop; it stays signalled.
    void Stop();

private:
    // Waits for the stop or a signalled item; false on the stop (*stopFlag then set).
    bool WaitSignalled(std::unique_lock<std::mutex>& lock, std::atomic<int>* stopFlag);
    std::unique_ptr<QueueItem> TakeHead();  // m_mutex held, m_count > 0

    const long m_maximum;
    const bool m_pollingWait;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<std::unique_ptr<QueueItem>> m_items;
    long m_count = 0;  // signalled and not yet taken
    bool m_stopped = false;
};

// The delivery thread: pops items in batches until g_bStopDelivery is set and delivers them in
// push order; consecutive items for one target go out as one run (SendIPCRun) over a
// connection kept for that target. An item popped after the stop is freed undelivered. A
// failed or impossible delivery frees the item and goes on. The kept connections are closed
// when the thread ends. Returns 0.
int DeliveryThreadFunc(DeliveryQueue* queue);
