// The completion port on its own: how many workers take completions, posted tasks, readiness.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "completion_port.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;

// Worker threads that run posted tasks and record readiness reports until the port quits.
class Workers {
public:
    Workers(CompletionPort& port, int count) : m_port(port) {
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this, &port] {
                CompletionPort::Waiter waiter(port);
                for (;;) {
                    CompletionPort::Completion c = waiter.Next();
                    if (c.kind == CompletionPort::Kind::kQuit) return;
                    if (c.kind == CompletionPort::Kind::kPosted) c.task();
                    if (c.kind == CompletionPort::Kind::kRead) ++reads;
                    if (c.kind == CompletionPort::Kind::kWrite) ++writes;
                }
            });
        }
    }
    // Quits the port and waits for every worker.
    void Join() {
        m_port.Quit();
        for (auto& t : m_threads) t.join();
        m_threads.clear();
    }
    ~Workers() { Join(); }

    std::atomic<int> reads{0};
    std::atomic<int> writes{0};

private:
    CompletionPort& m_port;
    std::vector<std::thread> m_threads;
};

TEST(CompletionPortTest, AtMostTheConcurrencyTakeCompletionsAndQuitEndsEveryWorker) {
    CompletionPort port(2);
    ASSERT_TRUE(port.Valid());
    // Declared before the workers, so that tasks still running never outlive them.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<int> running{0}, peak{0}, ran{0};
    Workers workers(port, 6);
    for (int i = 0; i < 6; ++i) {
        port.Post([&] {
            const int now = ++running;
            for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
            }
            open.wait_for(10s);
            --running;
            ++ran;
        });
    }
    ASSERT_TRUE(WaitFor([&] { return running.load() == 2; }));
    std::this_thread::sleep_for(100ms);  // time for a standby worker to wrongly join in
    EXPECT_EQ(peak.load(), 2);
    gate.set_value();
    EXPECT_TRUE(WaitFor([&] { return ran.load() == 6; })) << "every posted task runs";
    workers.Join();  // standby workers end too
}

TEST(CompletionPortTest, EveryTaskPostedInABurstRunsOnce) {
    CompletionPort port(4);
    constexpr int kPosters = 3, kEach = 3000;
    std::atomic<int> ran{0};
    Workers workers(port, 4);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) port.Post([&] { ++ran; });
        });
    }
    for (auto& t : posters) t.join();
    EXPECT_TRUE(WaitFor([&] { return ran.load() == kPosters * kEach; })) << ran.load();
    workers.Join();
    EXPECT_EQ(ran.load(), kPosters * kEach);
}

TEST(CompletionPortTest, ReadsAreReportedForEachArrivalWritesOncePerArming) {
    CompletionPort port(1);
    Workers workers(port, 1);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    alignas(8) static char key[8];
    ASSERT_TRUE(port.AddReadable(ends[0], key));
    // Nothing is read here, so the socket stays readable: only new bytes are reported again.
    ASSERT_EQ(::write(ends[1], "a", 1), 1);
    ASSERT_TRUE(WaitFor([&] { return workers.reads.load() == 1; }));
    ASSERT_EQ(::write(ends[1], "b", 1), 1);
    ASSERT_TRUE(WaitFor([&] { return workers.reads.load() == 2; }));

    const int writer = ::dup(ends[0]);
    bool added = false;
    ASSERT_TRUE(port.ArmWritable(writer, key, added));
    EXPECT_TRUE(added);
    ASSERT_TRUE(WaitFor([&] { return workers.writes.load() == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(workers.writes.load(), 1) << "one report for one arming";
    ASSERT_TRUE(port.ArmWritable(writer, key, added));
    ASSERT_TRUE(WaitFor([&] { return workers.writes.load() == 2; }));
    EXPECT_EQ(workers.reads.load(), 2);

    workers.Join();
    for (int fd : {writer, ends[0], ends[1]}) ::close(fd);
}

}  // namespace
