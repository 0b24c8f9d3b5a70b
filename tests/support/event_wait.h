#pragma once
// Runs this thread's Qt event loop until a condition holds or the time is out.

#include <QCoreApplication>
#include <chrono>
#include <thread>

// Processes events until pred holds or ms pass; returns pred(). The default time only bounds a
// failure: a loaded machine running a sanitizer build may take seconds where an idle one takes
// milliseconds.
template <class Pred>
bool WaitUntil(Pred pred, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
