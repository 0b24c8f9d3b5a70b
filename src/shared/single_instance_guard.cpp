/*
 * Tries for the named lock once, at construction, and answers from that stored result, so a
 * guard's answer stays the same for its whole life.
 */
#include "single_instance_guard.h"

#include "session_folder.h"

SingleInstanceGuard::SingleInstanceGuard(const QString& mutexName) {
    QString failure;
    m_result = m_lock.Acquire(mutexName, &failure);
    if (m_result == platform::InstanceLock::Result::kError) {
        platform::ReportFirstCopyUnguarded(failure);
    }
}

bool SingleInstanceGuard::IsAnotherInstance() const {
    return m_result == platform::InstanceLock::Result::kHeldByOther;
}
