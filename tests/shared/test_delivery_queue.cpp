// The request queue and the delivery thread.
#include <future>
#include <mutex>

#include "../corvane/registration_fixture.h"
#include "delivery_queue.h"
#include "ipc_client.h"

using ipc_test::Inbox;
using ipc_test::WaitUntil;
using namespace std::chrono_literals;

namespace {

// How long a thread that should end or return is waited for: only a bound for a failure, as a
// loaded machine running a sanitizer build may take seconds.
constexpr auto kThreadBound = 60s;

// A refused target is reported as a failure of the running test, but the item is still returned,
// empty, so callers need no null check.
std::unique_ptr<QueueItem> TextItem(const QString& target, const QString& text) {
    auto item = std::make_unique<QueueItem>();
    EXPECT_EQ(item->SetText(target, text), 0);
    return item;
}

// Both ways of waiting in Pop: for either the stop or an item, and by polling in turns.
class QueueWaits : public ::testing::TestWithParam<bool> {
protected:
    // The parameter picks the way of waiting: false waits for either event, true polls. GoogleTest
    // sets it before the fixture is built, so an initialiser may read it.
    DeliveryQueue queue{kProgramQueueMaximum, GetParam()};
    std::atomic<int> stop{0};
};

TEST_P(QueueWaits, PopsInPushOrder) {
    // The result 1 means queued and signalled. A 0 stands for two other outcomes, shown by later
    // tests: queued without a signal, or dropped for lack of room.
    for (const char* t : {"a", "b", "c"}) EXPECT_EQ(queue.Push(TextItem("app", t)), 1);
    for (const char* t : {"a", "b", "c"}) {
        auto item = queue.Pop(&stop);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->Message().Text(), t);
    }
    EXPECT_EQ(stop, 0);
}

TEST_P(QueueWaits, PopWaitsForAPush) {
    // The explicit policy makes this a real second thread. A deferred call would not start before
    // get(), and the timed wait below could not show that Pop is blocking.
    auto popped = std::async(std::launch::async, [&] { return queue.Pop(&stop); });
    EXPECT_EQ(popped.wait_for(50ms), std::future_status::timeout);
    queue.Push(TextItem("app", "late"));
    ASSERT_EQ(popped.wait_for(kThreadBound), std::future_status::ready);
    auto item = popped.get();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Message().Text(), "late");
}

TEST_P(QueueWaits, PopWaitsForTheStopAndReturnsNullEverAfter) {
    auto popped = std::async(std::launch::async, [&] { return queue.Pop(&stop); });
    EXPECT_EQ(popped.wait_for(50ms), std::future_status::timeout);
    queue.Stop();
    ASSERT_EQ(popped.wait_for(kThreadBound), std::future_status::ready);
    EXPECT_FALSE(popped.get());
    EXPECT_EQ(stop, 1);
    // Clearing the caller's flag does not revive the queue: the stop is kept in the queue itself,
    // and each later Pop reports it through the flag again.
    stop = 0;
    EXPECT_FALSE(queue.Pop(&stop));
    EXPECT_EQ(stop, 1);
}

// Items and the stop are both ready here. Pop must choose the stop, or a long queue would have to
// be emptied before the thread could end.
TEST_P(QueueWaits, TheStopWinsOverWaitingItems) {
    queue.Push(TextItem("app", "a"));
    queue.Push(TextItem("app", "b"));
    queue.Stop();
    EXPECT_FALSE(queue.Pop(&stop));
    EXPECT_EQ(stop, 1);
    EXPECT_FALSE(queue.Pop(&stop));
}

TEST_P(QueueWaits, PopBatchTakesUpToItsLimitInPushOrderAndWaitsAsPopDoes) {
    for (int i = 0; i < 5; ++i) queue.Push(TextItem("app", QString::number(i)));
    const auto texts = [](const std::vector<std::unique_ptr<QueueItem>>& batch) {
        QStringList t;
        for (const auto& item : batch) t << item->Message().Text();
        return t;
    };
    EXPECT_EQ(texts(queue.PopBatch(&stop, 3)), QStringList({"0", "1", "2"}));
    // Two items are left for a limit of three, and the call returns with both. The limit is a
    // ceiling: a batch waits for its first item but not to be filled.
    EXPECT_EQ(texts(queue.PopBatch(&stop, 3)), QStringList({"3", "4"}));

    auto batch = std::async(std::launch::async, [&] { return queue.PopBatch(&stop, 3); });
    EXPECT_EQ(batch.wait_for(50ms), std::future_status::timeout);
    queue.Push(TextItem("app", "late"));
    ASSERT_EQ(batch.wait_for(kThreadBound), std::future_status::ready);
    EXPECT_EQ(texts(batch.get()), QStringList({"late"}));

    auto stopped = std::async(std::launch::async, [&] { return queue.PopBatch(&stop, 3); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
    queue.Push(TextItem("app", "after"));
    queue.Stop();
    ASSERT_EQ(stopped.wait_for(kThreadBound), std::future_status::ready);
    // Whether the push or the stop came first, nothing is taken once the stop is seen.
    const auto last = stopped.get();
    EXPECT_LE(last.size(), 1u);
    EXPECT_TRUE(queue.PopBatch(&stop, 3).empty());
    EXPECT_EQ(stop, 1);
}

INSTANTIATE_TEST_SUITE_P(DeliveryQueue, QueueWaits, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Polling" : "Waiting"; });

// The maximum bounds the signals outstanding, not the items. With two allowed, "c" is queued
// without one, and the pops of "a" and "b" use up both. Pop then waits although "c" is there,
// until the push of "d" signals once; that signal releases "c", the older item, and leaves "d"
// behind.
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
    ASSERT_EQ(third.wait_for(kThreadBound), std::future_status::ready);
    EXPECT_EQ(third.get()->Message().Text(), "c");
}

TEST(DeliveryQueue, ABatchTakesOnlySignalledItems) {
    DeliveryQueue queue(2, false);
    std::atomic<int> stop{0};
    for (const char* t : {"a", "b", "c"}) queue.Push(TextItem("app", t));  // "c" not signalled
    // Ten are allowed and three are queued, yet two come out, since each item taken uses up one
    // signal.
    auto first = queue.PopBatch(&stop, 10);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1]->Message().Text(), "b");
    auto second = std::async(std::launch::async, [&] { return queue.PopBatch(&stop, 10); });
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(queue.Push(TextItem("app", "d")), 1);
    ASSERT_EQ(second.wait_for(kThreadBound), std::future_status::ready);
    auto batch = second.get();
    ASSERT_EQ(batch.size(), 1u);  // one signal, one item: "d" waits as "c" did
    EXPECT_EQ(batch[0]->Message().Text(), "c");
}

// The queue is handed a plain function, which has no object to write to, so what it records is
// kept in globals. The test clears the list before its first push.
std::mutex g_dropMutex;
std::vector<std::pair<QString, std::size_t>> g_drops;

void RecordDrop(const QString& target, std::size_t bytes) {
    std::lock_guard lock(g_dropMutex);
    g_drops.emplace_back(target, bytes);
}

TEST(DeliveryQueue, WhatWouldPassTheByteBoundIsDroppedAndNamedAndRoomComesBackAsItemsGo) {
    const QString kilo(512, u'k');  // 1 KiB of text
    // Measured rather than computed, because an item counts for more than its text: 512 UTF-16
    // units are 1024 bytes, and the assertion shows that something is added to them. The bound is
    // then exactly three such items.
    const std::size_t itemBytes = TextItem("app", kilo)->Bytes();
    ASSERT_GT(itemBytes, 1024u);
    DeliveryQueue queue(kProgramQueueMaximum, false, 3 * itemBytes);
    queue.SetDropNote(&RecordDrop);
    g_drops.clear();
    std::atomic<int> stop{0};
    // After "a" and "b", room for one item of this size is left. "c" carries twice the text and is
    // dropped, but it does not block the smaller "d" after it, which fills the queue to the byte.
    // From then on even the one letter of "e" is too much.
    EXPECT_EQ(queue.Push(TextItem("a", kilo)), 1);
    EXPECT_EQ(queue.Push(TextItem("b", kilo)), 1);
    EXPECT_EQ(queue.Push(TextItem("c", kilo + kilo)), 0);  // two items' worth: no room
    EXPECT_EQ(queue.Push(TextItem("d", kilo)), 1);         // the bound itself still fits
    EXPECT_EQ(queue.Push(TextItem("e", "x")), 0);
    EXPECT_EQ(queue.QueuedBytes(), 3 * itemBytes);
    EXPECT_EQ(g_drops,
              (std::vector<std::pair<QString, std::size_t>>{
                  {"c", TextItem("c", kilo + kilo)->Bytes()}, {"e", TextItem("e", "x")->Bytes()}}));

    // Taking "a" out gives back its bytes, which is just the room "f" needs. The batch that
    // follows shows that the dropped "c" and "e" left nothing behind in the order.
    EXPECT_EQ(queue.Pop(&stop)->TargetApp(), "a");
    EXPECT_EQ(queue.Push(TextItem("f", kilo)), 1);
    QStringList order;
    for (const auto& item : queue.PopBatch(&stop, 10)) order << item->TargetApp();
    EXPECT_EQ(order, QStringList({"b", "d", "f"}));
    EXPECT_EQ(queue.QueuedBytes(), 0u);
}

TEST(DeliveryQueue, ABatchHoldsAtMostItsBytesButAlwaysOneItem) {
    DeliveryQueue queue;
    std::atomic<int> stop{0};
    const QString kilo(512, u'k');
    const std::size_t itemBytes = TextItem("app", kilo)->Bytes();
    for (int i = 0; i < 5; ++i) queue.Push(TextItem("app", kilo));
    queue.Push(TextItem("app", QString(4096, u'b')));  // 8 KiB: above the batches' bytes
    queue.Push(TextItem("app", kilo));
    const auto sizes = [&] {
        std::vector<std::size_t> s;
        for (;;) {
            // Checked before each call, because PopBatch on an empty queue would wait for a push
            // that does not come.
            if (queue.QueuedBytes() == 0) return s;
            s.push_back(queue.PopBatch(&stop, 10, 2 * itemBytes + 10).size());
        }
    };
    // The budget is two small items and 10 bytes. The first four small ones go in pairs, as a
    // third would pass the budget. The fifth goes alone because the 8 KiB item behind it does not
    // fit. That item then goes alone although it exceeds the budget, or it would block the queue
    // for good, and the last small one follows.
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{2, 2, 1, 1, 1}));
}

TEST(QueueItem, KeepsATargetOfUpTo29CharactersAndRefusesLongerOnes) {
    const QString text = "0123456789";
    QByteArray bytes(230, 'b');
    struct Case {
        QString target;
        bool ok;
    };
    const Case cases[] = {{"", true}, {QString(29, u'a'), true}, {QString(30, u'a'), false}};
    // At 30 characters both setters refuse, and the item stays as it was built, with no target and
    // an empty message, rather than holding a shortened name. An empty target is accepted at this
    // level.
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
    // Changing the source after SetBinary shows that the item holds its own copy, so a caller may
    // reuse or free its buffer at once.
    bytes[0] = 'x';
    EXPECT_EQ(b.Message().Bytes().at(0), 'b');
}

std::mutex g_unfoundMutex;
int g_unfound = 0;

// Called from the delivery thread while the test reads the count, hence the lock here and in
// Unfound(). Other debug texts are ignored, so the count holds only failed lookups of a name.
void CountUnfound(const QString& text) {
    if (text != u"Unable to get the interface pointer from ROT") return;
    std::lock_guard lock(g_unfoundMutex);
    ++g_unfound;
}

class DeliveryThread : public CorvaneTest {
protected:
    void SetUp() override {
        CorvaneTest::SetUp();
        // The stop flag is global and outlasts a queue, so it is cleared before and after each
        // test; a 1 left over from one test must not reach the delivery thread of the next.
        g_bStopDelivery = 0;
        g_unfound = 0;
        SetIpcDebugSink(&CountUnfound);
    }
    void TearDown() override {
        SetIpcDebugSink(nullptr);
        g_bStopDelivery = 0;
        CorvaneTest::TearDown();
    }
    // Stops the thread the owner's way; false when it does not end.
    static bool StopAndJoin(DeliveryQueue& queue, std::future<int>& thread) {
        // The flag is set before the queue is stopped, so a thread woken by the stop already finds
        // it set. get() is called only once the future is ready and therefore does not block here.
        g_bStopDelivery = 1;
        queue.Stop();
        return thread.wait_for(kThreadBound) == std::future_status::ready && thread.get() == 0;
    }
    static int Unfound() {
        std::lock_guard lock(g_unfoundMutex);
        return g_unfound;
    }
    static std::unique_ptr<QueueItem> BytesItem(const QString& target, const QByteArray& bytes) {
        auto item = std::make_unique<QueueItem>();
        EXPECT_EQ(item->SetBinary(target, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                  int(bytes.size())),
                  0);
        return item;
    }
    // Pushes a text and returns the value it should arrive as.
    static Variant Push(DeliveryQueue& queue, const QString& target, const QString& text) {
        queue.Push(TextItem(target, text));
        return Variant::FromText(text);
    }
    // The first difference between what arrived and what was pushed, as a message.
    static ::testing::AssertionResult SameInOrder(const std::vector<Variant>& got,
                                                  const std::vector<Variant>& want) {
        // The common part is compared before the lengths, so a lost value is reported where it is
        // missing. With 0, 2, 3 arrived and 0, 1, 2, 3 pushed, the message is "value 1 differs: 2
        // / 1" and not just a count of three against four.
        for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
            if (!(got[i] == want[i])) {
                return ::testing::AssertionFailure()
                       << "value " << i << " differs: " << got[i].Text().toStdString() << " / "
                       << want[i].Text().toStdString();
            }
        }
        if (got.size() != want.size()) {
            return ::testing::AssertionFailure()
                   << got.size() << " values arrived, " << want.size() << " were pushed";
        }
        return ::testing::AssertionSuccess();
    }
};

// A delivery thread over its own queue, stopped the owner's way at the end of the test.
struct Delivering {
    Delivering() {
        g_bStopDelivery = 0;
        thread = std::async(std::launch::async, DeliveryThreadFunc, &queue);
    }
    // Runs on an early return from a failed ASSERT too. Tests declare this object after their
    // windows and registrations, so the thread has ended before those are destroyed.
    ~Delivering() {
        g_bStopDelivery = 1;
        queue.Stop();
        EXPECT_TRUE(thread.wait_for(kThreadBound) == std::future_status::ready &&
                    thread.get() == 0);
    }
    // The thread works on the address of this member. Declared first, the queue is destroyed after
    // the future, which itself waits for a thread started by std::async.
    DeliveryQueue queue;
    std::future<int> thread;
};

TEST_F(DeliveryThread, GoesOnAfterANameNobodyRegistered) {
    Inbox window;
    auto app = Registered("app", &window);
    Delivering d;
    d.queue.Push(TextItem("nobody", "lost"));
    d.queue.Push(TextItem("nobody", "lost too"));
    d.queue.Push(TextItem("a/b", "refused name"));
    d.queue.Push(TextItem("app", "second"));
    ASSERT_TRUE(WaitUntil([&] { return !window.values.empty(); }));
    EXPECT_EQ(window.values, std::vector<Variant>{Variant::FromText("second")});
    // The refused name "a/b" is reported by the same message as the two lookups of "nobody", and
    // none of the three keeps the thread from reaching the item for "app".
    EXPECT_EQ(Unfound(), 3);  // once per item
}

TEST_F(DeliveryThread, ManyTextsAndPacketsArriveCompleteAndInPushOrder) {
    // The real limit: a slow sanitizer build must not turn the large packet into a stall.
    corvane::SetDeliveryTimeLimit(3s);
    Inbox window;
    auto app = Registered("app", &window);
    // The counter is not reset between tests, so only its growth from here on is compared.
    const long long notices = corvane::FailureNoticeCount();
    Delivering d;
    std::vector<Variant> pushed;
    for (int i = 0; i < 3000; ++i) {
        // Every third value is a packet, of 230 to 929 bytes. 1502 leaves 2 when divided by 3, so
        // the 3 MiB packet falls in this branch; 1000 leaves 1, so the empty text falls in the
        // other.
        if (i % 3 == 2) {
            // One packet far above a write round's size among many small ones.
            const QByteArray packet(i == 1502 ? 3 * 1024 * 1024 : 230 + i % 700, char(i));
            d.queue.Push(BytesItem("app", packet));
            pushed.push_back(Variant::FromBytes(packet));
        } else {
            pushed.push_back(
                Push(d.queue, "app", i == 1000 ? QString() : QString("text %1").arg(i)));
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return window.values.size() >= pushed.size(); }, 30000))
        << window.values.size();
    // The wait above ends as soon as the expected number is there. This gives a value delivered
    // twice the chance to arrive as well, and SameInOrder then reports the length.
    QCoreApplication::processEvents();
    EXPECT_TRUE(SameInOrder(window.values, pushed));
    EXPECT_EQ(corvane::FailureNoticeCount(), notices);
}

TEST_F(DeliveryThread, InterleavedTargetsKeepPushOrder) {
    // One window under two names shows the order across targets; a third name has its own.
    Inbox shared, own;
    auto a = Registered("a", &shared);
    auto b = Registered("b", &shared);
    auto c = Registered("c", &own);
    Delivering d;
    // Runs of one to four items per target, repeated fifty times. The start "aaba" already tells:
    // if the thread gathered the later "a" into the first run, the shared window would get a3
    // where b2 was pushed.
    const QString pattern = "aabacbbbcaaaacbcca";
    std::vector<Variant> toShared, toOwn;
    for (int i = 0; i < 900; ++i) {
        const QString target = pattern.mid(i % pattern.size(), 1);
        const Variant v = Push(d.queue, target, target + QString::number(i));
        (target == "c" ? toOwn : toShared).push_back(v);
    }
    ASSERT_TRUE(WaitUntil([&] {
        return shared.values.size() >= toShared.size() && own.values.size() >= toOwn.size();
    }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(SameInOrder(shared.values, toShared));
    EXPECT_TRUE(SameInOrder(own.values, toOwn));
}

TEST_F(DeliveryThread, DeliveriesFollowANewerRegistrationOfTheName) {
    Inbox older, newer;
    auto first = Registered("app", &older);
    Delivering d;
    std::vector<Variant> toOlder, toNewer;
    for (int i = 0; i < 50; ++i) toOlder.push_back(Push(d.queue, "app", QString("old %1").arg(i)));
    // Settles where the first fifty belong. Without this wait, some of them could still be queued
    // when the name changes hands and would go to the newer window.
    ASSERT_TRUE(WaitUntil([&] { return older.values.size() >= toOlder.size(); }));

    auto second = Registered("app", &newer);  // the older one stays alive, still listening
    for (int i = 0; i < 50; ++i) toNewer.push_back(Push(d.queue, "app", QString("new %1").arg(i)));
    ASSERT_TRUE(WaitUntil([&] { return newer.values.size() >= toNewer.size(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(SameInOrder(older.values, toOlder));
    EXPECT_TRUE(SameInOrder(newer.values, toNewer));
}

TEST_F(DeliveryThread, ARegistrationThatEndedAndCameBackGetsTheLaterItems) {
    for (const bool pushWhileAway : {false, true}) {
        SCOPED_TRACE(pushWhileAway ? "a push while away" : "back at once");
        Inbox window;
        auto own = Registered("app", &window);
        Delivering d;
        std::vector<Variant> pushed;
        for (int i = 0; i < 20; ++i) pushed.push_back(Push(d.queue, "app", QString::number(i)));
        ASSERT_TRUE(WaitUntil([&] { return window.values.size() >= pushed.size(); }));

        // In the first round the name is back before another item is sent, so the thread meets the
        // ended connection only with item 20. In the second it looks the name up while nobody
        // holds it, and must not remember that failure.
        ASSERT_EQ(own->Unregister(), S_OK);
        const int unfound = Unfound();
        if (pushWhileAway) {
            // This text is expected to be lost, so it is not added to `pushed`. The wait for its
            // notice comes before the new registration, which might otherwise still receive it.
            d.queue.Push(TextItem("app", "away"));
            ASSERT_TRUE(WaitUntil([&] { return Unfound() == unfound + 1; }));
        }
        ASSERT_EQ(own->Register("app", &window), S_OK);
        for (int i = 20; i < 40; ++i) pushed.push_back(Push(d.queue, "app", QString::number(i)));
        ASSERT_TRUE(WaitUntil([&] { return window.values.size() >= pushed.size(); }))
            << window.values.size();
        QCoreApplication::processEvents();
        EXPECT_TRUE(SameInOrder(window.values, pushed));
        EXPECT_EQ(Unfound(), unfound + (pushWhileAway ? 1 : 0));
    }
}

TEST_F(DeliveryThread, AReceiverThatGoesQuietFailsWithinTheLimitAndTheOthersGoOn) {
    corvane::SetDeliveryTimeLimit(300ms);
    for (const ipc_test::QuietReceiverCase& c : ipc_test::kQuietReceivers) {
        SCOPED_TRACE(c.what);
        ipc_test::RawRegistration quiet(PathOf("quiet"));
        ASSERT_TRUE(quiet.Ok());
        std::atomic<bool> stop{false};
        std::thread receiver([&] { ipc_test::ServeQuietly(quiet, c, stop); });
        Inbox window;
        auto app = Registered("app", &window);
        const long long notices = corvane::FailureNoticeCount();
        {
            Delivering d;
            // These go in ahead of the two texts, so the texts can arrive only after the quiet
            // receiver has been dealt with. Each of the three must give a failure notice of its
            // own.
            for (int i = 0; i < 3; ++i) d.queue.Push(BytesItem("quiet", QByteArray(c.bytes, 'q')));
            const std::vector<Variant> pushed = {Push(d.queue, "app", "after one"),
                                                 Push(d.queue, "app", "after two")};
            EXPECT_TRUE(WaitUntil([&] { return window.values.size() >= 2; }));
            EXPECT_TRUE(SameInOrder(window.values, pushed));
            EXPECT_EQ(corvane::FailureNoticeCount(), notices + 3);
        }
        stop = true;
        // The receiver uses `quiet`, `stop` and `c` by reference, so it has to end before this
        // turn of the loop does.
        receiver.join();
    }
}

TEST_F(DeliveryThread, AHealthyTargetWaitsBehindAStuckOneAtMostOneLimitAtATime) {
    corvane::SetDeliveryTimeLimit(300ms);
    ipc_test::RawRegistration stuck(PathOf("stuck"));  // accepts, never reads
    ASSERT_TRUE(stuck.Ok());
    std::atomic<bool> stop{false};
    std::thread receiver(
        [&] { ipc_test::ServeQuietly(stuck, ipc_test::kQuietReceivers[1], stop); });
    Inbox window;
    auto app = Registered("app", &window);
    const long long notices = corvane::FailureNoticeCount();
    std::vector<Variant> pushed;
    {
        Delivering d;
        // Run after run for the stuck target, each followed by a text for the healthy one.
        for (int i = 0; i < 20; ++i) {
            d.queue.Push(BytesItem("stuck", QByteArray(64 * 1024, 's')));
            pushed.push_back(Push(d.queue, "app", QString::number(i)));
        }
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitUntil([&] { return window.values.size() >= pushed.size(); }, 20000));
        // A limit per stuck run would be 6 s; one limit, then the stuck target waits its turn.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_TRUE(SameInOrder(window.values, pushed));
        EXPECT_EQ(corvane::FailureNoticeCount(), notices + 20) << "every stuck item is reported";

        // Left aside for a while only: a registration that serves again gets the later items.
        stop = true;
        receiver.join();
        Inbox back;
        auto again = Registered("stuck", &back);
        // Pushed without this pause, the text could fall in the time the name is still left aside;
        // it would be dropped like the ones before it, and `back` would get nothing.
        std::this_thread::sleep_for(400ms);
        d.queue.Push(TextItem("stuck", "later"));
        EXPECT_TRUE(WaitUntil([&] { return !back.values.empty(); }));
    }
}

TEST_F(DeliveryThread, AStopWhileASlowReceiverAnswersEachRecordEndsWithinOneLimit) {
    corvane::SetDeliveryTimeLimit(2000ms);
    // Each answer comes well within the limit, so that no round fails on its own even on a
    // loaded machine (a failed one would leave the target aside and drop its items).
    ipc_test::SlowApplication slow(PathOf("slow"), 700);
    ASSERT_TRUE(slow.Ok());
    DeliveryQueue queue;
    auto thread = std::async(std::launch::async, DeliveryThreadFunc, &queue);
    // Packets too large to share a round: a run of them had a limit for each.
    for (int i = 0; i < 10; ++i) queue.Push(BytesItem("slow", QByteArray(700 * 1024, char(i))));
    // Two records in, the thread is in the middle of its run, with up to eight still to go. At 700
    // ms each they would take 5.6 s, far above the 2.5 s allowed after the stop: one limit of 2 s
    // and some slack.
    ASSERT_TRUE(WaitUntil([&] { return slow.records.load() >= 2; }));
    const int beforeStop = slow.records.load();
    const auto start = std::chrono::steady_clock::now();
    g_bStopDelivery = 1;
    queue.Stop();
    const bool ended = thread.wait_for(10s) == std::future_status::ready;
    const auto took = std::chrono::steady_clock::now() - start;
    // Stopped only after the time is taken, so the end of the application cannot be what released
    // the delivery thread.
    slow.Stop();
    ASSERT_TRUE(ended);
    EXPECT_LT(took, 2500ms) << "more than the delivery in flight was waited for";
    EXPECT_LE(slow.records.load(), beforeStop + 1) << "records went out after the stop";
}

TEST_F(DeliveryThread, KeepsABoundedNumberOfConnections) {
    ipc_test::RawRegistration first(PathOf("first"));
    ASSERT_TRUE(first.Ok());
    std::atomic<bool> firstClosed{false};
    QByteArray later;
    // Plays an application by hand: it takes one record, answers with one zero byte and then holds
    // the connection until the other side closes it. The second Accept succeeds only if the thread
    // connects anew for the later item.
    std::thread receiver([&] {
        ipc_test::UniqueFd fd = first.Accept();
        if (!ipc_test::ReadRawRecord(fd.Get())) return;
        ipc_test::SendAll(fd.Get(), QByteArray(1, '\0'));
        // Its clock starts before the hundred deliveries that close it: only a failure bound.
        firstClosed = ipc_test::WaitClosed(fd.Get(), 150000);
        ipc_test::UniqueFd again = first.Accept();
        if (auto r = ipc_test::ReadRawRecord(again.Get())) {
            later = r->payload;
            ipc_test::SendAll(again.Get(), QByteArray(1, '\0'));
        }
    });
    Inbox window;
    std::vector<std::unique_ptr<ICorvane>> others;
    // A hundred names share one window, so the number of values there is the number of deliveries
    // made. After them "first" is the connection unused for longest.
    for (int i = 0; i < 100; ++i) others.push_back(Registered(QString("t%1").arg(i), &window));
    {
        Delivering d;
        d.queue.Push(TextItem("first", "1"));
        for (int i = 0; i < 100; ++i) d.queue.Push(TextItem(QString("t%1").arg(i), "x"));
        EXPECT_TRUE(WaitUntil([&] { return window.values.size() >= 100; }, 120000));
        EXPECT_TRUE(WaitUntil([&] { return firstClosed.load(); }, 60000))
            << "the least recently used connection was kept";
        d.queue.Push(TextItem("first", "2"));
        // Joined while the delivery thread still runs, since a stop could leave "2" undelivered.
        // The join also puts the write to `later` before the read below.
        receiver.join();
    }
    EXPECT_EQ(later, ipc_test::Utf16Le("2"));
}

TEST_F(DeliveryThread, AStopWithItemsLeftFreesThemUndelivered) {
    ipc_test::RawRegistration app(PathOf("app"));
    ASSERT_TRUE(app.Ok());
    std::promise<void> firstArrived, release;
    // Starts at -1 to keep two outcomes apart: 0 means that the connection was closed with nothing
    // more sent, while -1 remains if it was not closed within the wait.
    qsizetype afterTheStop = -1;  // bytes that came on the connection until it was closed
    std::thread receiver([&] {
        ipc_test::UniqueFd fd = app.Accept();
        ipc_test::ReadRawRecord(fd.Get());
        firstArrived.set_value();
        // The answer is held back here, which keeps the thread inside its first delivery while the
        // test queues three more items and sets the stop.
        release.get_future().wait();
        ipc_test::SendAll(fd.Get(), QByteArray(1, '\0'));
        // The thread closes its connections when it ends; count what comes until then.
        qsizetype got = 0;
        char buf[4096];
        while (ipc_test::WaitFd(fd.Get(), POLLIN, ipc_test::kDefaultWaitMs)) {
            const ssize_t n = ::recv(fd.Get(), buf, sizeof buf, 0);
            if (n <= 0) {
                afterTheStop = got;
                break;
            }
            got += n;
        }
    });

    auto queue = std::make_unique<DeliveryQueue>();
    auto thread = std::async(std::launch::async, DeliveryThreadFunc, queue.get());
    queue->Push(TextItem("app", "first"));
    ASSERT_EQ(firstArrived.get_future().wait_for(kThreadBound), std::future_status::ready);
    // The thread is busy delivering; these wait behind it.
    std::vector<QString> left = {QString("left %1").arg(1), QString("left %1").arg(2),
                                 QString("left %1").arg(3)};
    for (const QString& text : left) queue->Push(TextItem("app", text));
    // Both stops are in place before the answer is released. In the other order the thread could
    // finish "first" and begin the next item before it saw a stop.
    g_bStopDelivery = 1;
    queue->Stop();
    release.set_value();
    ASSERT_EQ(thread.wait_for(kThreadBound), std::future_status::ready);
    receiver.join();

    EXPECT_EQ(afterTheStop, 0) << "an item was delivered after the stop, or the connection was "
                                  "kept after the thread ended";
    EXPECT_FALSE(app.Pending()) << "an item was delivered after the stop";
    // The items share each text with `left` until they are freed.
    for (const QString& text : left) EXPECT_FALSE(text.isDetached());
    // Only the queue goes away between the two loops. The texts are still shared before it and
    // detached after it, so the queue owned the three items to the end, and the ended thread had
    // neither freed nor kept them.
    queue.reset();
    for (const QString& text : left) EXPECT_TRUE(text.isDetached());
}

TEST_F(DeliveryThread, EndsWhenStoppedWhileIdle) {
    DeliveryQueue queue;
    auto thread = std::async(std::launch::async, DeliveryThreadFunc, &queue);
    // The queue is empty, so the thread is expected to sit in its wait; setting the flag alone
    // would not wake it, and StopAndJoin therefore stops the queue as well.
    EXPECT_EQ(thread.wait_for(20ms), std::future_status::timeout);
    EXPECT_TRUE(StopAndJoin(queue, thread));
}

}  // namespace
