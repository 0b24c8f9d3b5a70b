#pragma once
// A deadline for a test's child process (a death test's statement, a forked helper): should the
// child still run after it, it says why on stderr and ends with kChildDeadlineStatus, so that a
// child that would wait forever fails its test in seconds with that reason, not by the test
// runner's time-out.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

inline constexpr int kChildDeadlineStatus = 86;
// Long enough for a child under a sanitizer on a loaded machine; one that ends in time never
// waits for it.
inline constexpr unsigned kChildDeadlineSeconds = 30;

namespace child_deadline {
inline const char* g_reason = "";
inline int g_stderr = STDERR_FILENO;

inline void Expired(int) {
    constexpr char kSaid[] = "child deadline passed: ";
    [[maybe_unused]] ssize_t n = ::write(g_stderr, kSaid, sizeof kSaid - 1);
    n = ::write(g_stderr, g_reason, std::strlen(g_reason));
    n = ::write(g_stderr, "\n", 1);
    ::_exit(kChildDeadlineStatus);
}
}  // namespace child_deadline

// In the child only: from now on it ends after `seconds`, saying `reason` (a literal: it must
// outlive the child) on stderr as it is now, whatever the child makes of its stderr later.
inline void SetChildDeadline(const char* reason, unsigned seconds = kChildDeadlineSeconds) {
    child_deadline::g_reason = reason;
    if (const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3); fd >= 0) {
        child_deadline::g_stderr = fd;
    }
    struct sigaction action {};
    action.sa_handler = child_deadline::Expired;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    ::alarm(seconds);
}
