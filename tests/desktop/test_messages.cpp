// Registered messages: send with a result, post, broadcast; a send given up.
#include <sys/eventfd.h>
#include <unistd.h>

#include <QThread>
#include <atomic>
#include <climits>

#include "desktop_fixture.h"

namespace {

TEST_F(DesktopTest, SendGivesTheHandlersResultAcrossProcesses) {
    Peer& peer = WindowsPeer({"Alpha", "!Bare"});
    const auto alpha = dt::FindWindow("Alpha");
    const auto bare = dt::FindWindow("Bare");
    ASSERT_TRUE(alpha && bare);

    // The last two cases need more than 32 bits: INT_MIN - INT_MAX is -4294967295. The negative
    // ones show that the sign survives the transfer.
    const struct {
        intptr_t w, l;
    } cases[] = {{5, 7}, {0, 0}, {-3, -9}, {intptr_t(1) << 40, 1}, {INT_MIN, INT_MAX}};
    for (const auto& c : cases) {
        EXPECT_EQ(dt::SendMessage(*alpha, "Diff", c.w, c.l), c.w - c.l) << c.w << " " << c.l;
    }
    const QString name = QString::fromUtf8("VX 메시지");
    // The peer answers 0 to a name it does not know. That is still an answer, unlike the empty
    // results below.
    EXPECT_EQ(dt::SendMessage(*alpha, name, 1, 2), 0);
    EXPECT_EQ(peer.NextLine("msg Alpha VX"), QString::fromUtf8("msg Alpha VX 메시지 1 2").toUtf8());

    EXPECT_FALSE(dt::SendMessage(*bare, "Diff", 1, 2));                          // no handler
    EXPECT_FALSE(dt::SendMessage({alpha->pid, alpha->id + 100}, "Diff", 1, 2));  // no window
    EXPECT_FALSE(dt::SendMessage({INT_MAX, 1}, "Diff", 1, 2));                   // no process
}

// A send that waits for another process is given up, unanswered, once the descriptor turns
// readable (here while the receiver's handler calls back into this process); while it is
// readable nothing is asked at all.
TEST_F(DesktopTest, ASendIsGivenUpOnceTheDescriptorIsReadable) {
    Peer& peer = WindowsPeer({"Alpha"});
    const platform::UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ASSERT_TRUE(stop.Valid());
    QWidget* home = OwnWindow("Home", /*bare=*/true);
    // This runs inside the outer send: the peer's "CallBack" handler sends a message here while
    // this thread waits for the peer. Writing to the descriptor at that moment makes it readable
    // in the middle of the wait.
    dt::SetMessageHandler(home, [&](const QString&, intptr_t, intptr_t) -> intptr_t {
        // An eventfd takes exactly eight bytes and turns readable once its counter is above zero.
        // Nothing reads it afterwards, so it stays readable for the rest of the test.
        const uint64_t one = 1;
        EXPECT_EQ(::write(stop.Get(), &one, sizeof one), ssize_t(sizeof one));
        return 7;
    });
    const auto alpha = dt::FindWindow("Alpha");
    ASSERT_TRUE(alpha);
    {
        // The guard acts only within this block; the send after it gets its answer although the
        // descriptor is still readable.
        const dt::GiveUpWhenReadable giveUp(stop.Get());
        EXPECT_FALSE(dt::SendMessage(*alpha, "CallBack", 5, 3, 60000)) << "the answer waited for";
        // Giving up drops the answer, not the message, which the peer had already received.
        EXPECT_TRUE(peer.NextLine("msg Alpha CallBack 5 3"));
        EXPECT_FALSE(dt::SendMessage(*alpha, "Diff", 3, 1, 60000));
        EXPECT_FALSE(dt::FindWindow("Alpha", 60000));
    }
    EXPECT_EQ(dt::SendMessage(*alpha, "Diff", 9, 1), 8);
    // Waiting for this later message first makes the check below conclusive: an earlier "Diff 3 1"
    // would have been printed by now.
    EXPECT_TRUE(peer.NextLine("msg Alpha Diff 9 1"));
    EXPECT_TRUE(peer.Lines("msg Alpha Diff 3 1").isEmpty()) << "asked while given up";
}

TEST_F(DesktopTest, SendToThisProcessRunsOnTheUiThreadFromAnyThread) {
    QWidget* home = OwnWindow("Home");
    QThread* handledOn = nullptr;
    dt::SetMessageHandler(home, [&](const QString&, intptr_t w, intptr_t l) {
        handledOn = QThread::currentThread();
        return w - l;
    });
    const auto found = dt::FindWindow("Home");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, ::getpid());
    EXPECT_EQ(dt::SendMessage(*found, "Diff", 9, 4), 5);

    std::optional<dt::RemoteWindow> foundThere;
    std::optional<intptr_t> resultThere;
    // This flag is the only result read while the worker still runs; the two optionals are read
    // after the join.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        foundThere = dt::FindWindow("Home");
        if (foundThere) resultThere = dt::SendMessage(*foundThere, "Diff", 20, 1);
        done = true;
    });
    // The handler has to run on this thread, so the thread must go on handling events until the
    // worker is done. Joining at once would block the very thread the worker's send depends on.
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    worker.join();
    ASSERT_TRUE(foundThere);
    EXPECT_EQ(foundThere->id, found->id);
    EXPECT_EQ(resultThere, 19);
    EXPECT_EQ(handledOn, app->thread());
}

TEST_F(DesktopTest, TwoProcessesThatSendToEachOtherBothGetTheirAnswers) {
    OwnWindow("Home");
    WindowsPeer({"Relay"});
    const auto relay = dt::FindWindow("Relay");
    ASSERT_TRUE(relay);
    // The peer's handler finds "Home" here and sends it "Diff" while this thread waits for it.
    EXPECT_EQ(dt::SendMessage(*relay, "CallBack", 50, 8, 20000), 42);
    // One entry shows that the nested send reached the window here exactly once, and that the 42
    // above came from its handler: 50 - 8.
    EXPECT_EQ(received, QStringList{"Diff"});
}

TEST_F(DesktopTest, PostedMessagesAreQueuedAndArriveInOrder) {
    Peer& peer = WindowsPeer({"Alpha", "!Bare"});
    const auto alpha = dt::FindWindow("Alpha");
    const auto bare = dt::FindWindow("Bare");
    ASSERT_TRUE(alpha && bare);
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(dt::PostMessage(*alpha, "Step", i, -i));
    QList<QByteArray> steps;
    // A line that does not come becomes an empty entry, so the comparison below shows which step
    // is absent.
    for (int i = 1; i <= 5; ++i) steps.push_back(peer.NextLine("msg Alpha Step").value_or(""));
    EXPECT_EQ(steps, (QList<QByteArray>{"msg Alpha Step 1 -1", "msg Alpha Step 2 -2",
                                        "msg Alpha Step 3 -3", "msg Alpha Step 4 -4",
                                        "msg Alpha Step 5 -5"}));
    // A post gives no handler result, but it does report at once that there is no handler or no
    // such window.
    EXPECT_FALSE(dt::PostMessage(*bare, "Step", 0, 0));
    EXPECT_FALSE(dt::PostMessage({alpha->pid, alpha->id + 100}, "Step", 0, 0));

    // In this process too the handler runs later, from the event loop.
    OwnWindow("Home");
    QWidget* other = OwnWindow("Other");
    const auto home = dt::FindWindow("Home");
    const auto gone = dt::FindWindow("Other");
    ASSERT_TRUE(home && gone);
    // "Lost" is queued ahead of "Later". Once "Later" has arrived, the turn of "Lost" has passed,
    // so its absence from the list means that it was dropped.
    EXPECT_TRUE(dt::PostMessage(*gone, "Lost", 0, 0));
    EXPECT_TRUE(dt::PostMessage(*home, "Later", 0, 0));
    EXPECT_TRUE(received.isEmpty());
    // A window destroyed before its message is handled is never touched.
    windows.erase(std::find_if(windows.begin(), windows.end(),
                               [other](const auto& w) { return w.get() == other; }));
    EXPECT_TRUE(WaitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{"Later"});
}

TEST_F(DesktopTest, BroadcastReachesEveryWindowWithAHandlerInEveryProcess) {
    Peer& a = WindowsPeer({"A1", "A2", "!A3"});
    Peer& b = WindowsPeer({"B1"});
    OwnWindow("Own1");
    OwnWindow("Own2", /*bare=*/true);

    // The count is of windows with a handler: A1, A2, B1 and Own1 make 4, while A3 and Own2 are
    // bare.
    EXPECT_EQ(dt::BroadcastMessage("Hello", 3, 4), 4);
    EXPECT_TRUE(a.NextLine("msg A1 Hello 3 4"));
    EXPECT_TRUE(a.NextLine("msg A2 Hello 3 4"));
    EXPECT_TRUE(b.NextLine("msg B1 Hello 3 4"));
    // The broadcast does not wait for handlers, so the message to the own window still has to come
    // through the event loop.
    EXPECT_TRUE(WaitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{"Hello"});
}

}  // namespace
