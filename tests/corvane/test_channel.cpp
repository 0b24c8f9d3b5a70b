// A kept connection to one registration: runs of records pipelined on it, answers read after
// them, and what happens when the receiver refuses, goes quiet or goes away.
#include <future>

#include "channel.h"
#include "registration_fixture.h"

using corvane::Channel;
using corvane::RunOutcome;
using ipc_test::RawRegistration;
using ipc_test::ReadRawRecord;
using ipc_test::SendAll;
using ipc_test::UniqueFd;
using ipc_test::Utf16Le;
using namespace std::chrono_literals;

namespace {

constexpr auto kOk = RunOutcome::kDelivered;
constexpr auto kNo = RunOutcome::kFailed;
constexpr auto kNone = RunOutcome::kUnregistered;

class ChannelTest : public CorvaneTest {
protected:
    // The channel takes pointers, so values must stay alive and unmoved until the call returns.
    // The outcomes are sized beforehand, one slot per value, and slot i answers values[i].
    std::vector<RunOutcome> Deliver(Channel& channel, const std::vector<Variant>& values) {
        std::vector<const Variant*> run;
        for (const Variant& v : values) run.push_back(&v);
        std::vector<RunOutcome> outcomes(values.size());
        channel.Deliver(run, outcomes);
        return outcomes;
    }
    static std::vector<Variant> Texts(const std::vector<QString>& texts) {
        std::vector<Variant> values;
        for (const QString& t : texts) values.push_back(Variant::FromText(t));
        return values;
    }
    static Channel ChannelTo(const QString& name) {
        return Channel(corvane::kDisplayPrefix.toString() + name);
    }
};

TEST_F(ChannelTest, ARunIsWrittenWholeBeforeAnyAnswerAndTheConnectionIsKept) {
    // The listener exists before the channel is used, so the connection attempt cannot come too
    // early. The test plays the receiving side by hand to control when answers are sent.
    RawRegistration app(PathOf("app"));
    ASSERT_TRUE(app.Ok());
    const QByteArray packet(300, '\x7f');
    const std::vector<Variant> run = {Variant::FromText("one"), Variant::FromBytes(packet),
                                      Variant::FromText(QString()), Variant::FromText("four")};
    std::vector<ipc_test::RawRecordRead> got;
    // Declared outside the thread so that the accepted connection stays open after the receiver
    // ends; the second run below needs it.
    UniqueFd conn;
    std::thread receiver([&] {
        conn = app.Accept();
        // Every record arrives before this side has answered any of them.
        for (std::size_t i = 0; i < run.size(); ++i) {
            auto r = ReadRawRecord(conn.Get(), 2000);
            if (!r) return;
            got.push_back(*r);
        }
        // One zero byte answers one record, so four records take four bytes, here sent in a single
        // write. Were the channel to wait for an answer after the first record, the loop above
        // would get no second one and this line would not be reached.
        SendAll(conn.Get(), QByteArray(int(run.size()), '\0'));
    });
    Channel channel = ChannelTo("app");
    const auto outcomes = Deliver(channel, run);
    receiver.join();
    EXPECT_EQ(outcomes, (std::vector<RunOutcome>{kOk, kOk, kOk, kOk}));
    // The receiver was joined above, so its writes to got are visible here without a lock.
    ASSERT_EQ(got.size(), run.size());
    EXPECT_EQ(got[0].kind, 1);
    EXPECT_EQ(got[0].payload, Utf16Le("one"));
    EXPECT_EQ(got[1].kind, 2);
    EXPECT_EQ(got[1].payload, packet);
    EXPECT_EQ(got[2].payload, QByteArray());
    EXPECT_EQ(got[3].payload, Utf16Le("four"));

    // The next run goes over the same connection.
    std::thread again([&] {
        if (auto r = ReadRawRecord(conn.Get(), 2000)) SendAll(conn.Get(), QByteArray(1, '\0'));
    });
    EXPECT_EQ(Deliver(channel, Texts({"five"})), std::vector<RunOutcome>{kOk});
    again.join();
    // A second connection would be waiting at the listener. None there, with the answer read from
    // conn, shows that both runs shared one connection.
    EXPECT_FALSE(app.Pending());
    EXPECT_TRUE(channel.Connected());
}

TEST_F(ChannelTest, EachRecordGetsItsOwnAnswerAndNothingIsSentTwice) {
    // Answers are matched to records by position. For example, the bytes 0, 1, 0 give delivered,
    // failed, delivered: a refusal in the middle does not spoil its neighbours. Where the
    // connection closes early, each record left without an answer counts as failed, so one zero
    // and a close give delivered, failed, failed.
    struct Case {
        const char* what;
        QByteArray answers;  // sent after reading the run, then the connection is closed or not
        bool close;
        std::vector<RunOutcome> expected;
    };
    // The explicit lengths are needed where answers contain zero bytes, since a plain literal
    // would end at the first zero.
    const Case cases[] = {
        {"all handed", QByteArray(3, '\0'), false, {kOk, kOk, kOk}},
        {"window gone at the second only", QByteArray("\0\1\0", 3), false, {kOk, kNo, kOk}},
        {"odd text at the first", QByteArray("\4\0\0", 3), false, {kNo, kOk, kOk}},
        {"unknown kind at the first, then closed", QByteArray("\2", 1), true, {kNo, kNo, kNo}},
        {"closed after one answer", QByteArray(1, '\0'), true, {kOk, kNo, kNo}},
        {"closed without answers", QByteArray(), true, {kNo, kNo, kNo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawRegistration app(PathOf("app"));
        ASSERT_TRUE(app.Ok());
        // Outlives the receiver thread, so that in the cases without a close the next run can be
        // read from the same descriptor.
        UniqueFd first;
        std::thread receiver([&] {
            first = app.Accept();
            // The whole run is read before anything is answered, so the cases differ only in the
            // answers and the close.
            for (int i = 0; i < 3; ++i) ReadRawRecord(first.Get(), 2000);
            SendAll(first.Get(), c.answers);
            if (c.close) first.Reset();
        });
        Channel channel = ChannelTo("app");
        EXPECT_EQ(Deliver(channel, Texts({"a", "b", "c"})), c.expected);
        receiver.join();
        // Answered to the end, the connection stays in step and is kept.
        const bool kept = !c.close;
        EXPECT_EQ(channel.Connected(), kept);
        // No record of the run is sent again on a connection of its own.
        EXPECT_FALSE(app.Pending());

        // The next run: on the kept connection, or on a new one.
        std::thread next([&] {
            UniqueFd fresh;
            int fd = first.Get();
            if (!kept) {
                fresh = app.Accept(2000);
                fd = fresh.Get();
            }
            auto r = ReadRawRecord(fd, 2000);
            // Answers only if the record is "d". A record of the first run sent again would arrive
            // here first, stay unanswered and make the delivery below fail.
            if (r && r->payload == Utf16Le("d")) SendAll(fd, QByteArray(1, '\0'));
        });
        EXPECT_EQ(Deliver(channel, Texts({"d"})), std::vector<RunOutcome>{kOk});
        next.join();
    }
}

TEST_F(ChannelTest, AConnectionItsReceiverClosedIsReplacedBeforeTheNextRun) {
    RawRegistration app(PathOf("app"));
    ASSERT_TRUE(app.Ok());
    Channel channel = ChannelTo("app");
    std::thread first([&] {
        // Owned by the lambda, so the connection closes when the thread function returns, after
        // the answer has been sent.
        UniqueFd conn = app.Accept();
        if (ReadRawRecord(conn.Get(), 2000)) SendAll(conn.Get(), QByteArray(1, '\0'));
        // Closed with the listener still there: the socket file stays the same.
    });
    EXPECT_EQ(Deliver(channel, Texts({"first"})), std::vector<RunOutcome>{kOk});
    // The join makes sure the close has happened before the next run starts. Without it the
    // channel might still find the old connection open.
    first.join();

    std::vector<QByteArray> got;
    std::thread second([&] {
        UniqueFd conn = app.Accept(2000);
        for (int i = 0; i < 3; ++i) {
            auto r = ReadRawRecord(conn.Get(), 2000);
            if (!r) return;
            got.push_back(r->payload);
        }
        SendAll(conn.Get(), QByteArray(3, '\0'));
        // Anything sent a second time would follow.
        got.push_back(ipc_test::ReadBytes(conn.Get(), 1, 300));
    });
    EXPECT_EQ(Deliver(channel, Texts({"a", "b", "c"})), (std::vector<RunOutcome>{kOk, kOk, kOk}));
    second.join();
    EXPECT_EQ(got, (std::vector<QByteArray>{Utf16Le("a"), Utf16Le("b"), Utf16Le("c"), {}}));
    EXPECT_FALSE(app.Pending());
}

TEST_F(ChannelTest, AReceiverThatGoesQuietFailsTheRunWithinTheLimit) {
    // Replaces the fixture's 500 ms for this test; TearDown sets the limit again afterwards.
    corvane::SetDeliveryTimeLimit(300ms);
    for (const ipc_test::QuietReceiverCase& c : ipc_test::kQuietReceivers) {
        SCOPED_TRACE(c.what);
        RawRegistration quiet(PathOf("quiet"));
        ASSERT_TRUE(quiet.Ok());
        std::atomic<bool> stop{false};
        std::thread receiver([&] { ipc_test::ServeQuietly(quiet, c, stop); });
        Channel channel = ChannelTo("quiet");
        const std::vector<Variant> run(3, Variant::FromBytes(QByteArray(c.bytes, 'q')));
        // Delivers on another thread so that this one can give up waiting after 10 s, far beyond
        // the 300 ms limit, and report a held run.
        auto done = std::async(std::launch::async, [&] { return Deliver(channel, run); });
        const bool returned = done.wait_for(10s) == std::future_status::ready;
        // The receiver is stopped and joined before the assertion, which may leave the function:
        // destroying a thread that is still joinable would end the program.
        stop = true;
        receiver.join();
        ASSERT_TRUE(returned) << "the run is still held";
        EXPECT_EQ(done.get(), (std::vector<RunOutcome>{kNo, kNo, kNo}));
        // Answers arriving late could be taken for those of a later run, so a connection that
        // timed out must not be kept.
        EXPECT_FALSE(channel.Connected());
    }
}

// In the slow case the first answer comes at 1.2 s, leaving 0.8 s of the 2 s. The second record is
// sent and read, but its answer would come at about 2.4 s, so it fails and the last two are not
// sent: two records read, one delivered. A limit counted per round would let all four through.
TEST_F(ChannelTest, ARunHasOneLimitAndBeginsNoRoundAfterTheStop) {
    // Records too large to share a round; the receiver answers each well within the limit.
    const std::vector<Variant> run(4, Variant::FromBytes(QByteArray(700 * 1024, 'r')));
    struct Case {
        const char* what;
        int answerAfterMs;
        bool stopAfterFirst;
        std::vector<RunOutcome> expected;
        bool timedOut;
        int recordsRead;
    };
    // A limit of 2 s: 1.2 s per round fits once, not four times, with room for a loaded machine.
    corvane::SetDeliveryTimeLimit(2000ms);
    const Case cases[] = {
        {"slow rounds", 1200, false, {kOk, kNo, kNo, kNo}, true, 2},
        {"stopped during the first round", 100, true, {kOk, kNo, kNo, kNo}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawRegistration app(PathOf("app"));
        ASSERT_TRUE(app.Ok());
        std::atomic<bool> stopReceiver{false};
        std::atomic<int> records{0};
        std::thread receiver(
            [&] { ipc_test::ServeSlowly(app, c.answerAfterMs, stopReceiver, &records); });
        std::atomic<int> stop{0};
        std::thread stopper([&] {
            if (!c.stopAfterFirst) return;
            // Raises the stop only once the first record has been read, so it falls inside a round
            // already begun. That round is still waited for and counts as delivered; the remaining
            // three records fail without being sent, and no timeout is reported.
            WaitUntil([&] { return records.load() >= 1; });
            stop = 1;
        });
        Channel channel = ChannelTo("app");
        std::vector<const Variant*> values;
        for (const Variant& v : run) values.push_back(&v);
        std::vector<RunOutcome> outcomes(run.size());
        // Called directly and not through the helper, which passes no stop and drops the result
        // telling whether the limit ran out.
        const bool timedOut = channel.Deliver(values, outcomes, &stop);
        stopper.join();
        std::this_thread::sleep_for(100ms);  // anything sent after would be read by now
        stopReceiver = true;
        receiver.join();
        EXPECT_EQ(outcomes, c.expected);
        EXPECT_EQ(timedOut, c.timedOut);
        EXPECT_EQ(records.load(), c.recordsRead);
    }
}

TEST_F(ChannelTest, NobodyUnderTheNameAndValuesNoRecordCarries) {
    RawRegistration app(PathOf("app"));
    ASSERT_TRUE(app.Ok());
    std::thread receiver([&] {
        UniqueFd conn = app.Accept();
        // Two records are expected for four values, and two answers are sent back. They must be
        // assigned to the second and fourth values, not simply to the first two slots.
        for (int i = 0; i < 2; ++i) ReadRawRecord(conn.Get(), 2000);
        SendAll(conn.Get(), QByteArray(2, '\0'));
    });
    // A byte value whose array is null, unlike an empty array, has no record form. Like the empty
    // Variant it fails alone, and the values around it are still delivered.
    Variant noArray;
    noArray.SetBytes(QByteArray());
    Channel channel = ChannelTo("app");
    EXPECT_EQ(
        Deliver(channel, {Variant(), Variant::FromText("x"), noArray, Variant::FromText("y")}),
        (std::vector<RunOutcome>{kNo, kOk, kNo, kOk}));
    receiver.join();

    // A name that could not be a socket file gives the same outcome as a valid name nobody has
    // registered: unregistered for each value, not failed.
    for (const char* name : {"nobody", "a/b", ""}) {
        SCOPED_TRACE(name);
        Channel none = ChannelTo(name);
        EXPECT_EQ(Deliver(none, Texts({"1", "2"})), (std::vector<RunOutcome>{kNone, kNone}));
        EXPECT_FALSE(none.Connected());
    }
}

}  // namespace
