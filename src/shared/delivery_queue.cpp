#include "delivery_queue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>

#include "ipc_client.h"
#include "trace.h"

std::atomic<int> g_bStopDelivery{0};

using namespace std::chrono_literals;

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

DeliveryQueue::DeliveryQueue(long maximumCount, bool pollingWait)
    : m_maximum(maximumCount), m_pollingWait(pollingWait) {}

DeliveryQueue::~DeliveryQueue() = default;

int DeliveryQueue::Push(std::unique_ptr<QueueItem> item) {
    if (!item) return 0;
    int signalled = 0;
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        if (m_count < m_maximum) {
            ++m_count;
            signalled = 1;
        }
    }
    if (signalled) m_changed.notify_one();
    return signalled;
}

std::unique_ptr<QueueItem> DeliveryQueue::TakeHead() {
    --m_count;
    if (m_items.empty()) return nullptr;
    std::unique_ptr<QueueItem> head = std::move(m_items.front());
    m_items.pop_front();
    return head;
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
                                                                std::size_t maxItems) {
    std::vector<std::unique_ptr<QueueItem>> batch;
    std::unique_lock lock(m_mutex);
    if (!WaitSignalled(lock, stopFlag)) return batch;
    // Only signalled items: one queued past the maximum waits for a later signal, as in Pop.
    const std::size_t take = std::min<std::size_t>(std::max<std::size_t>(maxItems, 1),
                                                   static_cast<std::size_t>(m_count));
    batch.reserve(take);
    for (std::size_t i = 0; i < take; ++i) {
        if (std::unique_ptr<QueueItem> item = TakeHead()) batch.push_back(std::move(item));
    }
    return batch;
}

void DeliveryQueue::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

namespace {

// Items taken from the queue at once; consecutive ones for one target make one run.
constexpr std::size_t kBatchItems = 256;
// Kept connections; past this the least recently used one is closed.
constexpr std::size_t kMaxKeptChannels = 64;

// The delivery thread's kept connections, by target.
class Channels {
public:
    corvane::Channel& For(const QString& target) {
        ++m_clock;
        auto it = m_byTarget.find(target);
        if (it == m_byTarget.end()) {
            if (m_byTarget.size() >= kMaxKeptChannels) {
                m_byTarget.erase(std::min_element(m_byTarget.begin(), m_byTarget.end(),
                                                  [](const auto& a, const auto& b) {
                                                      return a.second.lastUse < b.second.lastUse;
                                                  }));
            }
            Kept kept{
                std::make_unique<corvane::Channel>(corvane::kDisplayPrefix.toString() + target), 0};
            it = m_byTarget.emplace(target, std::move(kept)).first;
        }
        it->second.lastUse = m_clock;
        return *it->second.channel;
    }

private:
    struct Kept {
        std::unique_ptr<corvane::Channel> channel;
        uint64_t lastUse;
    };
    std::map<QString, Kept> m_byTarget;
    uint64_t m_clock = 0;
};

}  // namespace

int DeliveryThreadFunc(DeliveryQueue* queue) {
    Channels channels;
    std::vector<const Variant*> run;
    while (g_bStopDelivery.load() == 0) {
        if (!queue) return 0;
        const std::vector<std::unique_ptr<QueueItem>> batch =
            queue->PopBatch(&g_bStopDelivery, kBatchItems);
        for (std::size_t at = 0; at < batch.size();) {
            if (g_bStopDelivery.load() != 0) return 0;  // the rest go undelivered
            const QString& target = batch[at]->TargetApp();
            std::size_t end = at;
            run.clear();
            while (end < batch.size() && batch[end]->TargetApp() == target) {
                run.push_back(&batch[end]->Message());
                ++end;
            }
            try {
                SendIPCRun(&channels.For(target), run);
            } catch (const std::exception& e) {
                platform::Trace(QStringLiteral("IPC: delivery to %1 failed: %2")
                                    .arg(target, QString::fromLocal8Bit(e.what())));
            } catch (...) {
                platform::Trace(QStringLiteral("IPC: delivery to %1 failed").arg(target));
            }
            at = end;
        }
    }
    return 0;
}
