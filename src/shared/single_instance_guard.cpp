#include "single_instance_guard.h"

#include "trace.h"

SingleInstanceGuard::SingleInstanceGuard(const QString& mutexName) {
    QString failure;
    m_result = m_lock.Acquire(mutexName, &failure);
    if (m_result == platform::InstanceLock::Result::kError) {
        // Said whatever the traces: without the lock a second copy runs beside this one.
        platform::Report(
            failure + QStringLiteral("; running as the first copy, another copy is not kept out"));
    }
}

bool SingleInstanceGuard::IsAnotherInstance() const {
    return m_result == platform::InstanceLock::Result::kHeldByOther;
}
