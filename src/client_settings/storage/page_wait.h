#pragma once
// The host's wait for a page that finishes a load or a save. It dispatches no events, so nothing
// re-enters the window while the one data file is open; it pauses between polls and gives up
// after a limit, so a page that never finishes cannot hold the program for ever.
// Qt-free; the UI thread (the page may finish on a thread of its own).

#include <chrono>
#include <functional>

namespace xvui {

inline constexpr std::chrono::milliseconds kPageWaitLimit{10000};
inline constexpr std::chrono::milliseconds kPagePollPause{1};

// True once isFinished() returns non-zero; false when `limit` passed first.
bool WaitForPage(const std::function<int()>& isFinished,
                 std::chrono::milliseconds limit = kPageWaitLimit);

}  // namespace xvui
