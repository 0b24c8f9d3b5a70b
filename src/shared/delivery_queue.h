#pragma once
// The request queue between a program's producers and its one delivery thread: items (a
// target registration name and a message) go in on any thread and come out, in push order,
// on the consumer, which delivers them over a kept connection per target.
//
// The queue is bounded in bytes: an item that would take it past its bound is dropped at the
// push and reported to the drop note, so that applications that stop reading cannot make the
// program grow without end.
//
// Threads: Push, Stop, QueuedBytes and SetDropNote from any thread;
// Pop and PopBatch from the one consumer thread. The queue must outlive its consumer: join the
// consumer before destroying the queue (a delivery in flight ends within the IPC time limit).

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "variant.h"

// The count of items a queue signals at most: the relay's, and the other programs'.
inline constexpr long kRelayQueueMaximum = 5000000;
inline constexpr long kProgramQueueMaximum = 50000;

// The bytes all queued items may hold together (their messages and a fixed cost per item).
inline constexpr std::size_t kQueueMaximumBytes = std::size_t(256) * 1024 * 1024;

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
    // What the item counts against the queue's bound: its message's bytes and a fixed cost.
    std::size_t Bytes() const;

private:
    QString m_targetApp;
    Variant m_message;
};

class DeliveryQueue {
public:
    // maximumCount: how many items may be signalled at once (kRelayQueueMaximum or
    // kProgramQueueMaximum). pollingWait: Pop looks for the stop and for an item in turns
    // of 10 ms, with a 100 ms pause between rounds, instead of waiting for either.
    // maximumBytes: the bound of all queued items' Bytes().
    explicit DeliveryQueue(long maximumCount = kRelayQueueMaximum, bool pollingWait = false,
                           std::size_t maximumBytes = kQueueMaximumBytes);
    // Frees every item still held; none of them is delivered.
    ~DeliveryQueue();
    DeliveryQueue(const DeliveryQueue&) = delete;
    DeliveryQueue& operator=(const DeliveryQueue&) = delete;

    // Told of every item dropped at the push for the byte bound: its target and its Bytes().
    using DropNote = void (*)(const QString& targetApp, std::size_t bytes);
    // null (the default) traces the drop.
    void SetDropNote(DropNote note) { m_dropNote.store(note, std::memory_order_release); }

    // Appends item and signals it. Returns 1, or 0 when the signal count is at its maximum
    // (the item is queued all the same and taken after a later signal), when item is null, or
    // when the item would take the queue past its byte bound (the item is then freed and the
    // drop note told).
    int Push(std::unique_ptr<QueueItem> item);

    // Waits for an item or the stop. Returns the head item, or null after the stop (with
    // *stopFlag set to 1). Once stopped, every call returns null at once, items or not.
    std::unique_ptr<QueueItem> Pop(std::atomic<int>* stopFlag);

    // Waits as Pop does, then takes up to maxItems signalled items at once, in push order, and
    // no more than maxBytes of Bytes() (but always at least one item). Empty after the stop
    // (with *stopFlag set to 1).
    std::vector<std::unique_ptr<QueueItem>> PopBatch(std::atomic<int>* stopFlag,
                                                     std::size_t maxItems,
                                                     std::size_t maxBytes = SIZE_MAX);

    // The Bytes() of the items queued now.
    std::size_t QueuedBytes() const;
    // How many items are queued now, signalled or not.
    std::size_t QueuedItems() const;

    // Signals the stop; it stays signalled.
    void Stop();

private:
    // Waits for the stop or a signalled item; false on the stop (*stopFlag then set).
    bool WaitSignalled(std::unique_lock<std::mutex>& lock, std::atomic<int>* stopFlag);
    std::unique_ptr<QueueItem> TakeHead();  // m_mutex held, m_count > 0

    const long m_maximum;
    const bool m_pollingWait;
    const std::size_t m_maximumBytes;
    std::atomic<DropNote> m_dropNote{nullptr};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<std::unique_ptr<QueueItem>> m_items;
    long m_count = 0;         // signalled and not yet taken
    std::size_t m_bytes = 0;  // Bytes() of m_items
    bool m_stopped = false;
};

// The delivery thread: pops items in batches until g_bStopDelivery is set and delivers them in
// push order; consecutive items for one target go out as one run (SendIPCRun) over a
// connection kept for that target, within one IPC time limit. A target whose run ran out of
// that time is left aside for one more limit: its items meanwhile are dropped at once, so that
// the other targets never wait behind it more than one limit at a time. An item popped after
// the stop is freed undelivered, and no new record goes out once the stop is set. A failed or
// impossible delivery frees the item and goes on. Memory freed after a large backlog drained is
// given back to the system. The kept connections are closed when the thread ends. Returns 0.
int DeliveryThreadFunc(DeliveryQueue* queue);
