// A receiver that stops accepting, reading or answering cannot hold the sender beyond the
// delivery time limit.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <future>

#include "registration_fixture.h"

using ipc_test::RawRegistration;

namespace {

using SenderLimits = CorvaneTest;

// Runs f on another thread; fails the test instead of hanging when f does not return in time.
template <class F>
auto WithinSeconds(int seconds, F f) -> std::optional<decltype(f())> {
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "the sender is still held";
        std::abort();  // a held thread cannot be cancelled; stop here rather than hang
    }
    return done.get();
}

TEST_F(SenderLimits, AReceiverThatStopsAcceptingIsGivenUpOn) {
    RawRegistration hung(PathOf("hung"), /*backlog=*/0);
    ASSERT_TRUE(hung.Ok());
    // Fill the backlog so that one more connect would wait.
    std::vector<ipc_test::UniqueFd> queued;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, PathOf("hung").c_str(), sizeof addr.sun_path - 1);
    for (int i = 0; i < 64; ++i) {
        ipc_test::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
        queued.push_back(std::move(fd));
    }
    ASSERT_LT(queued.size(), 64u) << "the backlog never filled";

    const auto found = WithinSeconds(10, [] { return Find("hung") != nullptr; });
    EXPECT_FALSE(*found);
}

TEST_F(SenderLimits, AReceiverThatStopsReadingOrAnsweringIsGivenUpOn) {
    for (const ipc_test::QuietReceiverCase& c : ipc_test::kQuietReceivers) {
        SCOPED_TRACE(c.what);
        RawRegistration hung(PathOf("hung"));
        ASSERT_TRUE(hung.Ok());
        auto target = Find("hung");
        ASSERT_TRUE(target);
        std::atomic<bool> stop{false};
        std::thread receiver([&] { ipc_test::ServeQuietly(hung, c, stop); });
        const auto hr = WithinSeconds(
            10, [&] { return target->Deliver(Variant::FromBytes(QByteArray(c.bytes, 'x'))); });
        stop = true;
        receiver.join();
        EXPECT_TRUE(FAILED(*hr));
    }
}

// A send to each kind of quiet receiver, and a connect to one whose backlog is full, end as
// soon as their abort signal is raised, long before the time limit.
TEST_F(SenderLimits, ARaisedAbortEndsTheConnectAndTheSendAtOnce) {
    corvane::SetDeliveryTimeLimit(std::chrono::seconds(30));
    const auto raisedAfter = [](corvane::AbortSignal& abort) {
        return std::thread([&abort] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            abort.Raise();
        });
    };
    for (const ipc_test::QuietReceiverCase& c : ipc_test::kQuietReceivers) {
        SCOPED_TRACE(c.what);
        RawRegistration hung(PathOf("hung"));
        ASSERT_TRUE(hung.Ok());
        corvane::AbortSignal abort;
        std::unique_ptr<ICorvane> target;
        ASSERT_EQ(corvane::GetRunningCorvane(corvane::kDisplayPrefix.toString() + "hung", &target,
                                             &abort),
                  S_OK);
        std::atomic<bool> stop{false};
        std::thread receiver([&] { ipc_test::ServeQuietly(hung, c, stop); });
        std::thread raiser = raisedAfter(abort);
        const auto start = corvane::Clock::now();
        const auto hr = WithinSeconds(
            10, [&] { return target->Deliver(Variant::FromBytes(QByteArray(c.bytes, 'x'))); });
        const auto took = corvane::Clock::now() - start;
        raiser.join();
        stop = true;
        receiver.join();
        EXPECT_TRUE(FAILED(*hr));
        EXPECT_LT(took, std::chrono::seconds(2));
    }

    RawRegistration full(PathOf("full"), /*backlog=*/0);
    ASSERT_TRUE(full.Ok());
    std::vector<ipc_test::UniqueFd> queued;
    for (int i = 0; i < 64; ++i) {
        ipc_test::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, PathOf("full").c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
        queued.push_back(std::move(fd));
    }
    ASSERT_LT(queued.size(), 64u) << "the backlog never filled";
    corvane::AbortSignal abort;
    std::thread raiser = raisedAfter(abort);
    const auto start = corvane::Clock::now();
    const auto hr = WithinSeconds(10, [&] {
        std::unique_ptr<ICorvane> target;
        return corvane::GetRunningCorvane(corvane::kDisplayPrefix.toString() + "full", &target,
                                          &abort);
    });
    const auto took = corvane::Clock::now() - start;
    raiser.join();
    EXPECT_TRUE(FAILED(*hr));
    EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
