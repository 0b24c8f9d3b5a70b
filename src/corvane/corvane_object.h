#pragma once
// The component's objects: the program's own object (created, then registered with a name
// and a window) and the object found under a display name (a connection to that
// registration, whose Deliver sends one record and waits for its answer).

#include <QString>
#include <QStringView>
#include <memory>

#include "abort_signal.h"
#include "icorvane.h"

namespace corvane {

// A registration's display name is this prefix immediately followed by its name.
inline constexpr QStringView kDisplayPrefix = u"**Corvane**";

// Stands in for creating the component and putting it in the running state: a fresh object
// of the program's own, not yet registered. Call on the thread that owns the window to be
// registered.
std::unique_ptr<ICorvane> CreateCorvane();

// Stands in for the running-object lookup: S_OK with a connected object when a registration
// of exactly displayName is live; E_FAIL when there is none (including a name the folder
// rules refuse or a socket file left by a dead process). The connect is bounded by
// DeliveryTimeLimit(). abort (when given) ends the connect and the object's Deliver at once
// once raised; it must outlive the object. Any thread.
HRESULT GetRunningCorvane(const QString& displayName, std::unique_ptr<ICorvane>* out,
                          const AbortSignal* abort = nullptr);

// How many times NotifyFailure has been told on found objects in this process.
long long FailureNoticeCount();

// What NotifyFailure on a found object does: counts the failed delivery to displayName and
// traces it. For senders that deliver without a found object (a kept channel).
void NoteFailedDelivery(const QString& displayName);

}  // namespace corvane
