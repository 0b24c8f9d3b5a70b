#pragma once
// Keeps a second copy of a program from running: the program makes one guard with its own name
// before its application object starts and asks it first thing whether another copy exists.
// The named lock is held for the guard's life, so a copy started at any time before this one
// ends sees it.
//
// Threads: the main thread only (made before the application object, destroyed at exit).

#include <QString>

#include "instance_lock.h"

// The names of the two programs' guards.
inline constexpr char16_t kAdminToolGuardName[] = u"{05000573-B888-4e0b-83F5-7F9955E300E9}";
inline constexpr char16_t kTrayLauncherGuardName[] = u"{05CA3d373-B838-4e0b-83F5-7FD112E359E9}";

class SingleInstanceGuard {
public:
    // Takes the lock named mutexName and keeps what happened; nothing else is done.
    explicit SingleInstanceGuard(const QString& mutexName);
    ~SingleInstanceGuard() = default;
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True exactly when another live process held the lock when this guard was made. A lock
    // that could not be made at all counts as the first copy: a broken runtime folder must not
    // keep the program from starting. That case is said once on stderr, with the folder or
    // file and the reason.
    bool IsAnotherInstance() const;
    platform::InstanceLock::Result Result() const { return m_result; }

private:
    platform::InstanceLock::Result m_result = platform::InstanceLock::Result::kError;
    platform::InstanceLock m_lock;
};
