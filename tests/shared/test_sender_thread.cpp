// A program's sender thread and the abort that bounds its stop, against real registrations
// that answer late or never.
#include <chrono>

#include "../corvane/registration_fixture.h"
#include "ipc_client.h"
#include "sender_thread.h"
#include "stderr_capture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SenderThreadTest : public CorvaneTest {
protected:
    void SetUp() override {
        CorvaneTest::SetUp();
        // Far past every bound checked here: only the abort can end a send this early.
        corvane::SetDeliveryTimeLimit(30s);
    }
    void Push(const QString& text) {
        auto item = std::make_unique<QueueItem>();
        ASSERT_EQ(item->SetText("relay", text), 0);
        queue.Push(std::move(item));
    }

    DeliveryQueue queue{kProgramQueueMaximum};
};

TEST_F(SenderThreadTest, AStopCutsOffASendToAReceiverThatNeverAnswersAndSaysWhatWasDropped) {
    ipc_test::SlowApplication relay(PathOf("relay"), /*answerAfterMs=*/600000);
    ASSERT_TRUE(relay.Ok());
    SenderThread sender(queue, "test");
    ASSERT_TRUE(sender.Start());
    for (const char* text : {"one", "two", "three"}) Push(text);
    ASSERT_TRUE(ipc_test::WaitUntil([&] { return relay.records.load() == 1; }));

    StderrCapture err;
    const auto start = Clock::now();
    const std::size_t notSent = sender.Stop(300ms);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 250ms);  // the send in flight had its wait
    EXPECT_LT(took, 1500ms);
    EXPECT_FALSE(sender.Running());
    EXPECT_EQ(notSent, 3u);  // one cut off in flight, two never taken
    EXPECT_TRUE(err.Text().contains("3 message(s) not sent at close")) << err.Text().data();
    EXPECT_EQ(sender.Stop(), 0u);
    EXPECT_FALSE(sender.Start());
}

TEST_F(SenderThreadTest, ASendThatFinishesWithinTheWaitIsNotCutOff) {
    ipc_test::SlowApplication relay(PathOf("relay"), /*answerAfterMs=*/300);
    ASSERT_TRUE(relay.Ok());
    SenderThread sender(queue, "test");
    ASSERT_TRUE(sender.Start());
    Push("one");
    ASSERT_TRUE(ipc_test::WaitUntil([&] { return relay.records.load() == 1; }));
    StderrCapture err;
    EXPECT_EQ(sender.Stop(5s), 0u);
    EXPECT_FALSE(err.Text().contains("not sent")) << err.Text().data();
}

TEST_F(SenderThreadTest, AStopWithoutAThreadStillCountsWhatWasQueued) {
    SenderThread sender(queue, "test");
    Push("one");
    StderrCapture err;
    EXPECT_EQ(sender.Stop(), 1u);
    EXPECT_TRUE(err.Text().contains("1 message(s) not sent at close")) << err.Text().data();
}

}  // namespace
