#include "single_instance_guard.h"

#include "trace.h"

SingleInstanceGuard::SingleInstanceGuard(const QString& mutexName) {
    m_result = m_lock.Acquire(mutexName);
    if (m_result == platform::InstanceLock::Result::kError) {
        platform::Trace(QStringLiteral("single instance %1: no lock, running as the first copy")
                            .arg(mutexName));
    }
}

bool SingleInstanceGuard::IsAnotherInstance() const {
    return m_result == platform::InstanceLock::Result::kHeldByOther;
}
