#include "completion_port.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr uint64_t kPostedData = 1;  // records are aligned: their addresses never take these
constexpr uint64_t kQuitData = 3;
constexpr uint64_t kWriteBit = 1;

void Signal(int fd) {
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace

CompletionPort::CompletionPort(int concurrency)
    : m_epoll(::epoll_create1(EPOLL_CLOEXEC)),
      m_posted(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_quit(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_running(std::max(1, concurrency)) {
    if (!Valid()) return;
    epoll_event posted{};
    posted.events = EPOLLIN | EPOLLET;
    posted.data.u64 = kPostedData;
    epoll_event quit{};
    quit.events = EPOLLIN;
    quit.data.u64 = kQuitData;
    if (::epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, m_posted.Get(), &posted) != 0 ||
        ::epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, m_quit.Get(), &quit) != 0) {
        m_epoll.Reset();
    }
}

bool CompletionPort::AddReadable(int fd, void* key) {
    epoll_event e{};
    // EPOLLRDHUP: a close that came with the last bytes shows in the same report.
    e.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    e.data.u64 = reinterpret_cast<uintptr_t>(key);
    return ::epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, fd, &e) == 0;
}

bool CompletionPort::ArmWritable(int fd, void* key, bool& added) {
    epoll_event e{};
    e.events = EPOLLOUT | EPOLLONESHOT;
    e.data.u64 = reinterpret_cast<uintptr_t>(key) | kWriteBit;
    if (::epoll_ctl(m_epoll.Get(), added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &e) != 0)
        return false;
    added = true;
    return true;
}

void CompletionPort::Post(std::function<void()> task) {
    {
        std::lock_guard lock(m_taskLock);
        m_tasks.push_back(std::move(task));
    }
    Signal(m_posted.Get());
}

void CompletionPort::Quit() {
    Signal(m_quit.Get());
}

CompletionPort::Completion CompletionPort::Waiter::Next() {
    if (m_next == m_count) {
        m_next = m_count = 0;
        const int n = ::epoll_wait(m_port.m_epoll.Get(), m_events, kBatch, -1);
        if (n <= 0) return {};  // EINTR
        m_count = n;
    }
    return m_port.Decode(m_events[m_next++]);
}

CompletionPort::Completion CompletionPort::Decode(const epoll_event& e) {
    Completion c;
    if (e.data.u64 == kQuitData) {
        c.kind = Kind::kQuit;
    } else if (e.data.u64 == kPostedData) {
        bool more = false;
        {
            std::lock_guard lock(m_taskLock);
            if (m_tasks.empty()) return c;
            c.task = std::move(m_tasks.front());
            m_tasks.pop_front();
            more = !m_tasks.empty();
        }
        c.kind = Kind::kPosted;
        // One report may stand for several posts: pass the rest on to another worker. The
        // counter is never read back (a read could hide a report on its way to a worker); it
        // grows by one a post and cannot reach its limit.
        if (more) Signal(m_posted.Get());
    } else {
        c.kind = (e.data.u64 & kWriteBit) ? Kind::kWrite : Kind::kRead;
        c.key = reinterpret_cast<void*>(uintptr_t(e.data.u64 & ~kWriteBit));
        c.events = e.events;
    }
    return c;
}
