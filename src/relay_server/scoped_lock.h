#pragma once
// A lock guard that names the operation holding the lock, so that a debugger shows who holds
// it. The label has no other use.

#include <mutex>

template <class Mutex>
class ScopedLock {
public:
    ScopedLock(Mutex& mutex, const char* label) : m_lock(mutex), m_label(label) {}
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    const char* Label() const { return m_label; }

private:
    std::lock_guard<Mutex> m_lock;
    const char* m_label;
};
