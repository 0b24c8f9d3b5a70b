/*
 * Implements one interface twice: one object owns a registration in this process and posts values
 * straight to its window, the other owns a connected socket and sends each value as one record,
 * then waits for the answer. A found object refuses to register, and the program's own object
 * delivers only while it is registered. Once a send fails, the found object drops its connection,
 * so a further delivery needs a new lookup.
 */
#include "corvane_object.h"

#include <atomic>
#include <new>

#include "corvane_folder.h"
#include "record_reader.h"
#include "registration.h"
#include "sender.h"
#include "trace.h"

namespace corvane {

namespace {

// Relaxed order is enough, since the count guards no other data.
std::atomic<long long> g_failureNotices{0};

class LocalCorvane final : public ICorvane {
public:
    HRESULT Register(const QString& name, QObject* window) override {
        if (!window) return E_POINTER;
        // The old registration ends first, so its file removal cannot race the new one.
        m_registration.reset();
        // Create fills m_registration only on success, so a failed second Register leaves the
        // object unregistered.
        return Registration::Create(kDisplayPrefix.toString() + name, window, &m_registration);
    }

    HRESULT Unregister() override {
        // The destructor joins the listening thread, so no sender's record is posted after this
        // returns; with no registration it does nothing.
        m_registration.reset();
        return S_OK;
    }

    HRESULT Deliver(const Variant& value) override {
        if (!m_registration) return E_FAIL;
        return m_registration->Post(value) ? S_OK : E_FAIL;
    }

    HRESULT NotifyFailure() override { return S_OK; }

private:
    std::unique_ptr<Registration> m_registration;
};

class RemoteCorvane final : public ICorvane {
public:
    RemoteCorvane(QString displayName, UniqueFd fd, const AbortSignal* abort)
        : m_displayName(std::move(displayName)), m_fd(std::move(fd)), m_abort(abort) {}

    HRESULT Register(const QString&, QObject*) override { return E_NOTIMPL; }
    HRESULT Unregister() override { return E_NOTIMPL; }

    HRESULT Deliver(const Variant& value) override {
        if (!m_fd.Valid()) return E_FAIL;
        uint8_t kind = 0;
        QByteArray payload;
        // Encoding fails before a byte is sent, so a refused value leaves the connection usable.
        if (!EncodeRecord(value, &kind, &payload)) return E_INVALIDARG;
        const int answer =
            SendRecord(m_fd.Get(), kind, payload, Clock::now() + DeliveryTimeLimit(), m_abort);
        if (answer == kAnswerHanded) return S_OK;
        m_fd.Reset();  // what the receiver makes of the rest of the stream is unknown
        return E_FAIL;
    }

    HRESULT NotifyFailure() override {
        NoteFailedDelivery(m_displayName);
        return S_OK;
    }

private:
    QString m_displayName;
    UniqueFd m_fd;
    const AbortSignal* m_abort;
};

}  // namespace

std::unique_ptr<ICorvane> CreateCorvane() {
    return std::make_unique<LocalCorvane>();
}

HRESULT GetRunningCorvane(const QString& displayName, std::unique_ptr<ICorvane>* out,
                          const AbortSignal* abort) {
    std::string folder;
    std::string path;
    if (FAILED(OpenFolder(/*create=*/false, &folder)) ||
        FAILED(SocketPath(folder, displayName, &path))) {
        return E_FAIL;
    }
    UniqueFd fd;
    // This deadline covers the connect alone; each Deliver starts its own.
    if (FAILED(ConnectRegistration(path, Clock::now() + DeliveryTimeLimit(), &fd, abort))) {
        return E_FAIL;
    }
    *out = std::make_unique<RemoteCorvane>(displayName, std::move(fd), abort);
    return S_OK;
}

long long FailureNoticeCount() {
    return g_failureNotices.load(std::memory_order_relaxed);
}

void NoteFailedDelivery(const QString& displayName) {
    g_failureNotices.fetch_add(1, std::memory_order_relaxed);
    platform::Trace(QStringLiteral("IPC: delivery to %1 failed").arg(displayName));
}

}  // namespace corvane
