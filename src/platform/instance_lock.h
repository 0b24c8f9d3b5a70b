#pragma once
// A named, machine-wide (per user session) instance lock: an exclusive flock on a lock file
// named after the mutex name in the session runtime folder, held for the life of the object.
// "Already existed" means a live process holds it; a dead holder's lock is released by the
// kernel.

#include <QString>

namespace platform {

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result {
        kAcquired,     // this object holds the lock now
        kHeldByOther,  // another live holder has it
        kError,        // no lock could be made (session folder unusable, file not openable)
    };

    // Tries to take the lock named `name` (any text; it is encoded into a safe file name).
    // A lock held before is released first. On kError, *failure (when given) says what could
    // not be used and why: the refused session folder, or the lock file.
    Result Acquire(const QString& name, QString* failure = nullptr);
    // Acquire, true only when taken: another live holder and an error both give false.
    bool TryAcquire(const QString& name) { return Acquire(name) == Result::kAcquired; }
    bool Held() const { return m_fd >= 0; }
    void Release();

private:
    int m_fd = -1;
};

}  // namespace platform
