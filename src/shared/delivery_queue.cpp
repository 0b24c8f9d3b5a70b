#include "delivery_queue.h"

#include <chrono>
#include <exception>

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

std::unique_ptr<QueueItem> DeliveryQueue::Pop(std::atomic<int>* stopFlag) {
    std::unique_lock lock(m_mutex);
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
        return nullptr;
    }
    return TakeHead();
}

void DeliveryQueue::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

int DeliveryThreadFunc(DeliveryQueue* queue) {
    while (g_bStopDelivery.load() == 0) {
        if (!queue) return 0;
        std::unique_ptr<QueueItem> item = queue->Pop(&g_bStopDelivery);
        if (!item) continue;
        if (g_bStopDelivery.load() != 0) return 0;  // the item goes undelivered
        try {
            SendIPC(item->TargetApp(), item->Message(), 1);
        } catch (const std::exception& e) {
            platform::Trace(QStringLiteral("IPC: delivery to %1 failed: %2")
                                .arg(item->TargetApp(), QString::fromLocal8Bit(e.what())));
        } catch (...) {
            platform::Trace(QStringLiteral("IPC: delivery to %1 failed").arg(item->TargetApp()));
        }
    }
    return 0;
}
