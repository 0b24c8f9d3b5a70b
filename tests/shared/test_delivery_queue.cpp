// The request queue and the delivery thread.
#include <future>

#include "../corvane/registration_fixture.h"
#include "delivery_queue.h"
#include "ipc_client.h"

using ipc_test::Inbox;
using ipc_test::WaitUntil;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<QueueItem> TextItem(const QString& target, const QString& text) {
    auto item = std::make_unique<QueueItem>();
    EXPECT_EQ(item->SetText(target, text), 0);
    return item;
}

// Both ways of waiting in Pop: for either the stop or an item, and by polling in turns.
class QueueWaits : public ::testing::TestWithParam<bool> {
protected:
    DeliveryQueue queue{kProgramQueueMaximum, GetParam()};
    std::atomic<int> stop{0};
};

TEST_P(QueueWaits, PopsInPushOrder) {
    for (const char* t : {"a", "b", "c"}) EXPECT_EQ(queue.Push(TextItem("app", t)), 1);
    for (const char* t : {"a", "b", "c"}) {
        auto item = queue.Pop(&stop);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->Message().Text(), t);
    }
    EXPECT_EQ(stop, 0);
}

TEST_P(QueueWaits, PopWaitsForAPush) {
    auto popped = std::async(std::launch::async, [&] { return queue.Pop(&stop); });
    EXPECT_EQ(popped.wait_for(50ms), std::future_status::timeout);
    queue.Push(TextItem("app", "late"));
    ASSERT_EQ(popped.wait_for(5s), std::future_status::ready);
    auto item = popped.get();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Message().Text(), "late");
}

TEST_P(QueueWaits, PopWaitsForTheStopAndReturnsNullEverAfter) {
    auto popped = std::async(std::launch::async, [&] { return queue.Pop(&stop); });
    EXPECT_EQ(popped.wait_for(50ms), std::future_status::timeout);
    queue.Stop();
    ASSERT_EQ(popped.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(popped.get());
    EXPECT_EQ(stop, 1);
    stop = 0;
    EXPECT_FALSE(queue.Pop(&stop));
    EXPECT_EQ(stop, 1);
}

TEST_P(QueueWaits, TheStopWinsOverWaitingItems) {
    queue.Push(TextItem("app", "a"));
    queue.Push(TextItem("app", "b"));
    queue.Stop();
    EXPECT_FALSE(queue.Pop(&stop));
    EXPECT_EQ(stop, 1);
    EXPECT_FALSE(queue.Pop(&stop));
}

INSTANTIATE_TEST_SUITE_P(DeliveryQueue, QueueWaits, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Polling" : "Waiting"; });

TEST(DeliveryQueue, AnItemPastTheMaximumWaitsForALaterSignal) {
    DeliveryQueue queue(2, false);
    std::atomic<int> stop{0};
    EXPECT_EQ(queue.Push(TextItem("app", "a")), 1);
    EXPECT_EQ(queue.Push(TextItem("app", "b")), 1);
    EXPECT_EQ(queue.Push(TextItem("app", "c")), 0);  // queued, not signalled
    EXPECT_EQ(queue.Pop(&stop)->Message().Text(), "a");
    EXPECT_EQ(queue.Pop(&stop)->Message().Text(), "b");
    auto third = std::async(std::launch::async, [&] { return queue.Pop(&stop); });
    EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(queue.Push(TextItem("app", "d")), 1);
    ASSERT_EQ(third.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(third.get()->Message().Text(), "c");
}

TEST(QueueItem, KeepsATargetOfUpTo29CharactersAndRefusesLongerOnes) {
    const QString text = "0123456789";
    QByteArray bytes(230, 'b');
    struct Case {
        QString target;
        bool ok;
    };
    const Case cases[] = {{"", true}, {QString(29, u'a'), true}, {QString(30, u'a'), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.size());
        QueueItem t;
        EXPECT_EQ(t.SetText(c.target, text) == 0, c.ok);
        QueueItem b;
        EXPECT_EQ(
            b.SetBinary(c.target, reinterpret_cast<const uint8_t*>(bytes.constData()), 230) == 0,
            c.ok);
        if (c.ok) {
            EXPECT_EQ(t.TargetApp(), c.target);
            EXPECT_EQ(t.Message(), Variant::FromText(text));
            EXPECT_EQ(b.TargetApp(), c.target);
            EXPECT_EQ(b.Message(), Variant::FromBytes(bytes));
        } else {
            EXPECT_TRUE(t.TargetApp().isEmpty());
            EXPECT_EQ(t.Message().Type(), VT_EMPTY);
            EXPECT_EQ(b.Message().Type(), VT_EMPTY);
        }
    }
    QueueItem b;
    ASSERT_EQ(b.SetBinary("app", reinterpret_cast<const uint8_t*>(bytes.constData()), 230), 0);
    bytes[0] = 'x';
    EXPECT_EQ(b.Message().Bytes().at(0), 'b');
}

class DeliveryThread : public CorvaneTest {
protected:
    void SetUp() override {
        CorvaneTest::SetUp();
        g_bStopDelivery = 0;
    }
    void TearDown() override {
        g_bStopDelivery = 0;
        CorvaneTest::TearDown();
    }
    // Stops the thread the owner's way; false when it does not end.
    static bool StopAndJoin(DeliveryQueue& queue, std::future<int>& thread) {
        g_bStopDelivery = 1;
        queue.Stop();
        return thread.wait_for(5s) == std::future_status::ready && thread.get() == 0;
    }
};

TEST_F(DeliveryThread, GoesOnAfterANameNobodyRegistered) {
    Inbox window;
    auto app = Registered("app", &window);
    DeliveryQueue queue;
    auto thread = std::async(std::launch::async, DeliveryThreadFunc, &queue);
    queue.Push(TextItem("nobody", "lost"));
    queue.Push(TextItem("app", "second"));
    ASSERT_TRUE(WaitUntil([&] { return !window.values.empty(); }));
    EXPECT_EQ(window.values, std::vector<Variant>{Variant::FromText("second")});
    EXPECT_TRUE(StopAndJoin(queue, thread));
}

TEST_F(DeliveryThread, AStopWithItemsLeftFreesThemUndelivered) {
    ipc_test::RawRegistration app(PathOf("app"));
    ASSERT_TRUE(app.Ok());
    std::promise<void> firstArrived, release;
    std::thread receiver([&] {
        ipc_test::UniqueFd fd = app.Accept();
        ipc_test::ReadRawRecord(fd.Get());
        firstArrived.set_value();
        release.get_future().wait();
        ipc_test::SendAll(fd.Get(), QByteArray(1, '\0'));
    });

    auto queue = std::make_unique<DeliveryQueue>();
    auto thread = std::async(std::launch::async, DeliveryThreadFunc, queue.get());
    queue->Push(TextItem("app", "first"));
    ASSERT_EQ(firstArrived.get_future().wait_for(5s), std::future_status::ready);
    // The thread is busy delivering; these wait behind it.
    std::vector<QString> left = {QString("left %1").arg(1), QString("left %1").arg(2),
                                 QString("left %1").arg(3)};
    for (const QString& text : left) queue->Push(TextItem("app", text));
    g_bStopDelivery = 1;
    queue->Stop();
    release.set_value();
    receiver.join();
    ASSERT_EQ(thread.wait_for(5s), std::future_status::ready);

    EXPECT_FALSE(app.Pending()) << "an item was delivered after the stop";
    // The items share each text with `left` until they are freed.
    for (const QString& text : left) EXPECT_FALSE(text.isDetached());
    queue.reset();
    for (const QString& text : left) EXPECT_TRUE(text.isDetached());
}

TEST_F(DeliveryThread, EndsWhenStoppedWhileIdle) {
    DeliveryQueue queue;
    auto thread = std::async(std::launch::async, DeliveryThreadFunc, &queue);
    EXPECT_EQ(thread.wait_for(20ms), std::future_status::timeout);
    EXPECT_TRUE(StopAndJoin(queue, thread));
}

}  // namespace
