/*
 * Keeps the program's own IPC registration and sends messages to other registrations by name. A
 * single send looks its target up each time, while a run goes over the channel its caller keeps;
 * both return 0 and tell of a lost message only by a debug text or a failure notice. Connecting
 * and disconnecting raise CorvaneError instead. The two byte-array helpers convert between a
 * variant and a plain memory block.
 */
#include "ipc_client.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "trace.h"

std::unique_ptr<ICorvane> g_pCorvane;

namespace {

std::atomic<IpcDebugSink> g_debugSink{nullptr};

void DebugText(const QString& text) {
    if (IpcDebugSink sink = g_debugSink.load(std::memory_order_acquire)) {
        sink(text);
    } else {
        platform::Trace(text);
    }
}

void Check(HRESULT hr) {
    if (FAILED(hr)) throw CorvaneError(hr);
}

}  // namespace

void SetIpcDebugSink(IpcDebugSink sink) {
    g_debugSink.store(sink, std::memory_order_release);
}

HRESULT ConnectIPC(const QString& name, QObject* window) {
    g_pCorvane.reset();
    g_pCorvane = corvane::CreateCorvane();
    if (!g_pCorvane) throw CorvaneError(E_POINTER);
    const HRESULT hr = g_pCorvane->Register(name, window);
    Check(hr);
    return hr;
}

void DisconnectIPC() {
    if (!g_pCorvane) throw CorvaneError(E_POINTER);
    // Check raises before the reset below, so a failed Unregister leaves the object in place.
    Check(g_pCorvane->Unregister());
    g_pCorvane.reset();
}

int SendIPC(const QString& target, Variant message, int /*multithreaded*/,
            const corvane::AbortSignal* abort) {
    std::unique_ptr<ICorvane> found;
    // A success code alone is not enough: found is dereferenced below, so a null one also counts
    // as a missing target.
    if (FAILED(FindIPCObject(target, corvane::kDisplayPrefix.toString(), &found, abort)) ||
        !found) {
        DebugText(QStringLiteral("Unable to get the interface pointer from ROT"));
        return 0;
    }
    try {
        Check(found->Deliver(message));
    } catch (const std::exception&) {
        // The notice goes to the target that has just failed and may fail as well; its own try
        // keeps that second error from the caller.
        try {
            Check(found->NotifyFailure());
        } catch (const std::exception&) {
        }
    }
    return 0;
}

int SendIPCText(const QString& target, const QString& text, int multithreaded) {
    return SendIPC(target, Variant::FromText(text), multithreaded);
}

int SendIPCRun(corvane::Channel* channel, std::span<const Variant* const> messages,
               const std::atomic<int>* stop, bool* timedOut) {
    if (timedOut) *timedOut = false;
    if (!channel || messages.empty()) return 0;
    std::vector<corvane::RunOutcome> outcomes(messages.size());
    const bool ranOut = channel->Deliver(messages, outcomes, stop);
    if (timedOut) *timedOut = ranOut;
    // Two kUnregistered and one kFailed give two debug texts and one notice; any other outcome
    // passes silently.
    for (const corvane::RunOutcome outcome : outcomes) {
        if (outcome == corvane::RunOutcome::kUnregistered) {
            DebugText(QStringLiteral("Unable to get the interface pointer from ROT"));
        } else if (outcome == corvane::RunOutcome::kFailed) {
            corvane::NoteFailedDelivery(channel->DisplayName());
        }
    }
    return 0;
}

HRESULT FindIPCObject(const QString& name, const QString& prefix, std::unique_ptr<ICorvane>* out,
                      const corvane::AbortSignal* abort) {
    if (!out || *out) return E_FAIL;
    return corvane::GetRunningCorvane(prefix + name, out, abort);
}

int GetBinaryFormVariant(const Variant* v, std::unique_ptr<uint8_t[]>* block, int* size) {
    if (!v || !block || !size || !v->IsBytes()) return 0;
    DebugText(QStringLiteral("Get BinaryForm Variant 1"));
    const QByteArray& bytes = v->Bytes();
    // A null array gives 0, while an empty one goes on and gives a zero-length block and 1. The
    // upper bound keeps the cast to int below exact.
    if (bytes.isNull() || bytes.size() > INT_MAX) {
        DebugText(QStringLiteral("Get BinaryForm Variant 2"));
        return 0;
    }
    *size = static_cast<int>(bytes.size());
    block->reset(new (std::nothrow) uint8_t[std::size_t(bytes.size())]);
    if (!*block) {
        DebugText(QStringLiteral("Get BinaryForm Variant 2"));
        return 0;
    }
    if (!bytes.isEmpty()) std::memcpy(block->get(), bytes.constData(), std::size_t(bytes.size()));
    DebugText(QStringLiteral("Get BinaryForm Variant 2"));
    return 1;
}

int SetBinaryFormVariant(Variant* v, const uint8_t* bytes, int size) {
    if (!v) return 0;
    // Dropping the old bytes first means that each failure below leaves v with the null array and
    // not with stale content.
    v->SetBytes(QByteArray());
    if (size < 0 || (size > 0 && !bytes)) return 0;
    try {
        // QByteArray("", 0) is empty but not null, which keeps a successful size of 0 distinct
        // from the null array of a failure.
        v->SetBytes(size == 0 ? QByteArray("", 0)
                              : QByteArray(reinterpret_cast<const char*>(bytes), size));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

void DestroyCorvanePointer() {
    g_pCorvane.reset();
}
