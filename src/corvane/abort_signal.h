#pragma once
// A signal that ends a sender's waits at once: the connect, the send and the wait for an
// answer poll its descriptor beside the socket, so a receiver that never answers holds the
// sender only until the signal is raised, not for the whole time limit.
//
// Threads: Raise and Raised from any thread; Fd for poll on any thread.

#include <atomic>

#include "corvane_fd.h"

namespace corvane {

class AbortSignal {
public:
    AbortSignal();
    AbortSignal(const AbortSignal&) = delete;
    AbortSignal& operator=(const AbortSignal&) = delete;

    // Ends every wait on it, now and later; it stays raised.
    void Raise();
    bool Raised() const { return m_raised.load(std::memory_order_acquire); }
    // Readable once raised; -1 when no descriptor could be had (Raised still tells).
    int Fd() const { return m_fd.Get(); }

private:
    std::atomic<bool> m_raised{false};
    UniqueFd m_fd;
};

}  // namespace corvane
