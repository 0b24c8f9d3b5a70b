#pragma once
// The relay's completion port: one epoll instance that the workers wait on. epoll wakes one waiting
// worker per ready event, the most recent waiter first, so a busy relay keeps a few workers
// hot and never hands a completion from one thread to another through a condition variable.
// As on a completion port with its default concurrency, at most one worker per processor
// takes completions; the others stand by until one of those ends.
//
// Threads: every member is safe from any thread.

#include <sys/epoll.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <semaphore>

#include "unique_fd.h"

class CompletionPort {
public:
    enum class Kind { kRead, kWrite, kPosted, kQuit, kRetry };
    struct Completion {
        Kind kind = Kind::kRetry;
        void* key = nullptr;         // the record of a read or write readiness
        uint32_t events = 0;         // epoll's flags of a readiness
        std::function<void()> task;  // a posted task
    };

    explicit CompletionPort(int concurrency);
    ~CompletionPort() = default;
    CompletionPort(const CompletionPort&) = delete;
    CompletionPort& operator=(const CompletionPort&) = delete;

    bool Valid() const { return m_epoll.Valid() && m_posted.Valid() && m_quit.Valid(); }

    // Reports readability of fd as key, which must be aligned to at least 4 bytes, each time
    // new bytes arrive (edge-triggered: the worker told reads until the socket is empty).
    bool AddReadable(int fd, void* key);
    // Arms fd for one report of writability of key. `added` tracks whether fd is in the port.
    bool ArmWritable(int fd, void* key, bool& added);

    // Hands task to one worker.
    void Post(std::function<void()> task);

    // From now on every Waiter::Next returns kQuit at once.
    void Quit();

    // A worker's view of the port. It takes a few reports at a time: fewer waits on the
    // port, which its workers share, and each report still goes to one worker only.
    class Waiter {
    public:
        // Waits for a place among the workers that take completions.
        explicit Waiter(CompletionPort& port) : m_port(port) { m_port.m_running.acquire(); }
        ~Waiter() { m_port.m_running.release(); }
        Waiter(const Waiter&) = delete;
        Waiter& operator=(const Waiter&) = delete;
        // Waits without a time limit for the next completion. kRetry: nothing, wait again.
        Completion Next();

    private:
        static constexpr int kBatch = 4;
        CompletionPort& m_port;
        epoll_event m_events[kBatch];
        int m_count = 0;
        int m_next = 0;
    };

private:
    Completion Decode(const epoll_event& e);

    platform::UniqueFd m_epoll;
    platform::UniqueFd m_posted;  // eventfd, edge-triggered: every write wakes one worker
    platform::UniqueFd m_quit;    // eventfd, level-triggered: once written, wakes every worker
    std::mutex m_taskLock;
    std::deque<std::function<void()>> m_tasks;
    std::counting_semaphore<> m_running;
};
