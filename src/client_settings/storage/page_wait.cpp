/*
 * Polls a page against a steady-clock deadline, asking before it looks at the time, so even a zero
 * limit gets one poll.
 */
#include "storage/page_wait.h"

#include <thread>

namespace xvui {

bool WaitForPage(const std::function<int()>& isFinished, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (isFinished() != 0) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(kPagePollPause);
    }
}

}  // namespace xvui
