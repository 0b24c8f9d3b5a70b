/*
 * Pairs a flag with an eventfd that poll can wait on: Raise sets the flag first, so a waiter woken
 * by the descriptor already finds Raised true.
 */
#include "abort_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace corvane {

AbortSignal::AbortSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void AbortSignal::Raise() {
    m_raised.store(true, std::memory_order_release);
    if (!m_fd.Valid()) return;
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(m_fd.Get(), &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

}  // namespace corvane
