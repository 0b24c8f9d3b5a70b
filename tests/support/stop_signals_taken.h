#pragma once
// For in-process tests of a stop signal: SIGINT and SIGTERM taken off their default action in
// this thread, as a program's start takes them, so that a StopSignalWatcher sees a ::raise().

#include <signal.h>

#include <ctime>

#include "app_start.h"

// For the test's life only: children of later tests must not inherit the mask, and a signal
// left pending is taken away before the mask goes.
class StopSignalsTaken {
public:
    StopSignalsTaken() {
        const sigset_t stop = platform::StopSignalSet();
        ::pthread_sigmask(SIG_BLOCK, &stop, &m_old);
    }
    ~StopSignalsTaken() {
        const sigset_t stop = platform::StopSignalSet();
        const timespec none{};
        while (::sigtimedwait(&stop, nullptr, &none) > 0) {
        }
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    StopSignalsTaken(const StopSignalsTaken&) = delete;
    StopSignalsTaken& operator=(const StopSignalsTaken&) = delete;

private:
    sigset_t m_old{};
};
