#pragma once
// The component's interface. The four operations come first and in this order (the slot
// order programs rely on); the destructor follows them.

#include <QString>

#include "corvane_types.h"
#include "variant.h"

class QObject;

class ICorvane {
public:
    // Registers name for window: afterwards what any program delivers to the display name
    // "**Corvane**" + name reaches window's event queue as "Corvane_Message".
    virtual HRESULT Register(const QString& name, QObject* window) = 0;
    // Ends the registration: afterwards nothing more is delivered to it.
    virtual HRESULT Unregister() = 0;
    // Hands value to the registered window. A failure means it was not delivered.
    virtual HRESULT Deliver(const Variant& value) = 0;
    // Told right after a failed Deliver; its effect and result are not relied on.
    virtual HRESULT NotifyFailure() = 0;

    virtual ~ICorvane() = default;
};
