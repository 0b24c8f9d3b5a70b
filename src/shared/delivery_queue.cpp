/*
 * Holds messages for other programs in a bounded queue and delivers them on the thread that runs
 * DeliveryThreadFunc. Push adds items under m_mutex and raises a signal count; PopBatch waits for
 * that count and hands over several items at once. Neighbours with the same target are then sent
 * together over a kept connection, and a target that runs out of time is left aside for a while so
 * that it does not hold up the others. Stop wakes the waiting thread, which then sets
 * g_bStopDelivery and ends.
 */
#include "delivery_queue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "corvane_object.h"
#include "ipc_client.h"
#include "sender.h"
#include "trace.h"

std::atomic<int> g_bStopDelivery{0};

using namespace std::chrono_literals;

// A refused target leaves the item as it was; SetBinary likewise assigns nothing until its message
// has been built.
int QueueItem::SetText(const QString& targetApp, const QString& text) {
    if (targetApp.size() > kMaxTargetChars) return E_INVALIDARG;
    m_targetApp = targetApp;
    m_message = Variant::FromText(text);
    return 0;
}

int QueueItem::SetBinary(const QString& targetApp, const uint8_t* bytes, int size) {
    if (targetApp.size() > kMaxTargetChars) return E_INVALIDARG;
    Variant message;
    if (!SetBinaryFormVariant(&message, bytes, size)) return E_INVALIDARG;
    m_targetApp = targetApp;
    m_message = message;
    return 0;
}

namespace {
// What an item costs beside its message: the item, its list node and the target's text.
constexpr std::size_t kItemOverheadBytes = 128;
}  // namespace

// An estimate, but it must give the same figure in Push and in TakeHead, or m_bytes would drift. A
// text of 100 units counts 128 + 200 = 328.
std::size_t QueueItem::Bytes() const {
    std::size_t bytes = kItemOverheadBytes;
    if (m_message.IsText()) bytes += std::size_t(m_message.Text().size()) * sizeof(char16_t);
    if (m_message.IsBytes()) bytes += std::size_t(m_message.Bytes().size());
    return bytes;
}

DeliveryQueue::DeliveryQueue(long maximumCount, bool pollingWait, std::size_t maximumBytes)
    : m_maximum(maximumCount), m_pollingWait(pollingWait), m_maximumBytes(maximumBytes) {}

DeliveryQueue::~DeliveryQueue() = default;

// Returns 1 when the signal count rose and 0 otherwise, so 0 does not tell a dropped or null item
// from one that was queued past the maximum count.
int DeliveryQueue::Push(std::unique_ptr<QueueItem> item) {
    if (!item) return 0;
    const std::size_t bytes = item->Bytes();
    int signalled = 0;
    {
        std::unique_lock lock(m_mutex);
        // The min keeps the unsigned subtraction from wrapping. With a maximum of 1000 and 700
        // queued, 300 are left and an item of 328 is dropped; an item larger than the maximum is
        // dropped even when the queue is empty.
        if (bytes > m_maximumBytes - std::min(m_bytes, m_maximumBytes)) {
            // Unlocked first, so that the note may call the queue without a deadlock and other
            // threads do not wait for the logging.
            lock.unlock();
            // Never silently: whoever reads the program's log learns which target lost what.
            if (DropNote note = m_dropNote.load(std::memory_order_acquire)) {
                note(item->TargetApp(), bytes);
            } else {
                platform::Trace(QStringLiteral("delivery queue full: a message of %1 bytes for "
                                               "%2 dropped")
                                    .arg(bytes)
                                    .arg(item->TargetApp()));
            }
            return 0;
        }
        m_bytes += bytes;
        m_items.push_back(std::move(item));
        // Works like a semaphore with a ceiling: with a maximum of 2, three pushes leave three
        // items but two signals, and the last item needs the signal of a later push.
        if (m_count < m_maximum) {
            ++m_count;
            signalled = 1;
        }
    }
    if (signalled) m_changed.notify_one();
    return signalled;
}

// The caller holds m_mutex and has seen m_count above 0. One signal is used up even when no item
// is there, and the result is then null.
std::unique_ptr<QueueItem> DeliveryQueue::TakeHead() {
    --m_count;
    if (m_items.empty()) return nullptr;
    std::unique_ptr<QueueItem> head = std::move(m_items.front());
    m_items.pop_front();
    m_bytes -= std::min(m_bytes, head->Bytes());
    return head;
}

std::size_t DeliveryQueue::QueuedBytes() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t DeliveryQueue::QueuedItems() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

bool DeliveryQueue::WaitSignalled(std::unique_lock<std::mutex>& lock, std::atomic<int>* stopFlag) {
    const auto stopped = [this] { return m_stopped; };
    const auto available = [this] { return m_count > 0; };
    if (!m_pollingWait) {
        // The stop wins over waiting items.
        m_changed.wait(lock, [&] { return stopped() || available(); });
    } else {
        for (;;) {
            if (m_changed.wait_for(lock, 10ms, stopped)) break;
            if (m_changed.wait_for(lock, 10ms, available)) break;
            // This wait looks for a stop alone, so an item pushed during it is noticed only when
            // the 100 ms are over. A stop ends it at once, and the next round breaks out.
            m_changed.wait_for(lock, 100ms, stopped);
        }
    }
    if (m_stopped) {
        if (stopFlag) stopFlag->store(1);
        return false;
    }
    return true;
}

std::unique_ptr<QueueItem> DeliveryQueue::Pop(std::atomic<int>* stopFlag) {
    std::unique_lock lock(m_mutex);
    if (!WaitSignalled(lock, stopFlag)) return nullptr;
    return TakeHead();
}

std::vector<std::unique_ptr<QueueItem>> DeliveryQueue::PopBatch(std::atomic<int>* stopFlag,
                                                                std::size_t maxItems,
                                                                std::size_t maxBytes) {
    std::vector<std::unique_ptr<QueueItem>> batch;
    std::unique_lock lock(m_mutex);
    if (!WaitSignalled(lock, stopFlag)) return batch;
    // Only signalled items: one queued past the maximum waits for a later signal, as in Pop.
    const std::size_t take = std::min<std::size_t>(std::max<std::size_t>(maxItems, 1),
                                                   static_cast<std::size_t>(m_count));
    batch.reserve(take);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < take; ++i) {
        // The first item goes whatever its size. With maxBytes at 1000 and items of 400, 500 and
        // 300, the third stays queued, as only 100 are left.
        if (i > 0 && !m_items.empty() && m_items.front()->Bytes() > maxBytes - bytes) break;
        if (std::unique_ptr<QueueItem> item = TakeHead()) {
            // Capped at what is left, so bytes never passes maxBytes and the subtraction above
            // cannot wrap.
            bytes += std::min(item->Bytes(), maxBytes - bytes);
            batch.push_back(std::move(item));
        }
    }
    return batch;
}

void DeliveryQueue::Stop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so a waiting thread cannot check the flag, go to sleep and miss the
        // wake-up in between.
        m_stopped = true;
    }
    m_changed.notify_all();
}

namespace {

// Items taken from the queue at once, and about the bytes they may hold (a larger single item
// goes alone); consecutive ones for one target make one run.
constexpr std::size_t kBatchItems = 256;
constexpr std::size_t kBatchBytes = corvane::Channel::kMaxRoundBytes;
// Kept connections; past this the least recently used one is closed.
constexpr std::size_t kMaxKeptChannels = 64;
// Freed since the last give-back, with the queue then empty, that makes it worth one.
constexpr std::size_t kGiveBackAfterBytes = std::size_t(32) * 1024 * 1024;

using corvane::Clock;

// The delivery thread's kept connections, by target, and when each target may be tried again
// after it ran out of time.
class Channels {
public:
    // The reference holds until a call for a new target closes this connection to make room.
    corvane::Channel& For(const QString& target) { return Find(target).channel; }

    // True while target is left aside since a run to it ran out of time.
    bool Stalled(const QString& target, Clock::time_point now) {
        auto it = m_byTarget.find(target);
        return it != m_byTarget.end() && now < it->second.stalledUntil;
    }
    void Stall(const QString& target, Clock::time_point until) {
        Find(target).stalledUntil = until;
    }

private:
    struct Kept {
        explicit Kept(const QString& target)
            : channel(corvane::kDisplayPrefix.toString() + target) {}
        corvane::Channel channel;
        uint64_t lastUse = 0;
        Clock::time_point stalledUntil{};
    };

    Kept& Find(const QString& target) {
        ++m_clock;
        auto it = m_byTarget.find(target);
        if (it == m_byTarget.end()) {
            if (m_byTarget.size() >= kMaxKeptChannels) {
                // Done before the new entry goes in, which would be picked itself while its
                // lastUse is still 0. A stall of the evicted target is forgotten with it.
                m_byTarget.erase(std::min_element(m_byTarget.begin(), m_byTarget.end(),
                                                  [](const auto& a, const auto& b) {
                                                      return a.second.lastUse < b.second.lastUse;
                                                  }));
            }
            it = m_byTarget.try_emplace(target, target).first;
        }
        it->second.lastUse = m_clock;
        return it->second;
    }

    std::map<QString, Kept> m_byTarget;
    uint64_t m_clock = 0;
};

// Returns freed heap pages to the system: after a large backlog, the allocator would keep them.
void GiveBackMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace

int DeliveryThreadFunc(DeliveryQueue* queue) {
    Channels channels;
    std::vector<const Variant*> run;
    std::size_t freedSinceGiveBack = 0;
    while (g_bStopDelivery.load() == 0) {
        if (!queue) return 0;
        {
            // The inner block frees the batch before the memory check below. The pointers in run
            // lead into this batch, so run is cleared before each use.
            const std::vector<std::unique_ptr<QueueItem>> batch =
                queue->PopBatch(&g_bStopDelivery, kBatchItems, kBatchBytes);
            for (std::size_t at = 0; at < batch.size();) {
                if (g_bStopDelivery.load() != 0) return 0;  // the rest go undelivered
                const QString& target = batch[at]->TargetApp();
                std::size_t end = at;
                run.clear();
                // Only neighbours are joined, which keeps the queue's order: targets A, A, B, A
                // make three runs.
                while (end < batch.size() && batch[end]->TargetApp() == target) {
                    run.push_back(&batch[end]->Message());
                    freedSinceGiveBack += batch[end]->Bytes();
                    ++end;
                }
                at = end;
                if (channels.Stalled(target, Clock::now())) {
                    // It did not keep up a moment ago: the others go first.
                    corvane::Channel& channel = channels.For(target);
                    // The messages of a stalled target are dropped, each noted as a failure of its
                    // own.
                    for (std::size_t i = 0; i < run.size(); ++i) {
                        corvane::NoteFailedDelivery(channel.DisplayName());
                    }
                    continue;
                }
                bool timedOut = false;
                // Exceptions end here, so a failure with one target does not stop delivery to the
                // rest.
                try {
                    SendIPCRun(&channels.For(target), run, &g_bStopDelivery, &timedOut);
                } catch (const std::exception& e) {
                    platform::Trace(QStringLiteral("IPC: delivery to %1 failed: %2")
                                        .arg(target, QString::fromLocal8Bit(e.what())));
                } catch (...) {
                    platform::Trace(QStringLiteral("IPC: delivery to %1 failed").arg(target));
                }
                if (timedOut) {
                    platform::Trace(QStringLiteral("IPC: %1 does not keep up; its messages are "
                                                   "dropped for a while")
                                        .arg(target));
                    channels.Stall(target, Clock::now() + corvane::DeliveryTimeLimit());
                }
            }
        }
        // The bytes add up over batches, dropped messages included. With 40 MiB freed but messages
        // still waiting, the trim is put off until a batch leaves the queue empty.
        if (freedSinceGiveBack >= kGiveBackAfterBytes && queue->QueuedBytes() == 0) {
            GiveBackMemory();
            freedSinceGiveBack = 0;
        }
    }
    return 0;
}
