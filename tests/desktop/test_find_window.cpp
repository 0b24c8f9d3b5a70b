// Finding windows by their exact text across processes.
#include <unistd.h>

#include "desktop_fixture.h"

namespace {

// Both directions are covered: first this process looks up windows of the peer and its own, then
// the peer looks up one of this process. The near misses in the table (case, prefix, trailing
// space, empty text) show that nothing but the whole text matches.
TEST_F(DesktopTest, FindsAPublishedTopLevelWindowByItsExactTextInAnyProcess) {
    Peer& peer = WindowsPeer({"Alpha", "Beta", QString::fromUtf8("한글 창")});
    OwnWindow("Gamma");
    OwnWindow("Old title")->setWindowTitle("Delta");  // the text is read at each lookup
    QWidget notPublished;
    notPublished.setWindowTitle("Not published");
    notPublished.show();
    // The child is published like the others, so its being top-level or not is the one thing that
    // can keep it from being found.
    auto* child = new QWidget(OwnWindow("Parent"));
    child->setWindowTitle("Child");
    dt::Publish(child);

    const int64_t own = ::getpid();
    const struct {
        QString text;
        int64_t pid;  // 0: none
    } cases[] = {
        {"Alpha", peer.Pid()},
        {"Beta", peer.Pid()},
        {QString::fromUtf8("한글 창"), peer.Pid()},
        {"Gamma", own},
        {"Delta", own},
        {"Old title", 0},
        {"alpha", 0},
        {"Alph", 0},
        {"Alpha ", 0},
        {"", 0},
        {"Not published", 0},
        {"Child", 0},
    };
    for (const auto& c : cases) {
        const auto found = dt::FindWindow(c.text);
        // No process found here can have pid 0, so 0 stands for "no window" on both sides of the
        // comparison.
        EXPECT_EQ(found ? found->pid : 0, c.pid) << c.text.toStdString();
    }

    // The other way round: the peer asks this process, which serves it meanwhile.
    peer.Write("find Gamma");
    EXPECT_EQ(peer.NextLine("found"), "found " + QByteArray::number(own));
    peer.Write("find Nothing");
    EXPECT_TRUE(peer.NextLine("notfound"));
}

TEST_F(DesktopTest, TheFirstIsInTheLowestPidThenTheEarliestPublished) {
    const int64_t a = WindowsPeer({"Same"}).Pid();
    const int64_t b = WindowsPeer({"Same"}).Pid();
    OwnWindow("Same");
    const auto found = dt::FindWindow("Same");
    ASSERT_TRUE(found);
    // Pids can wrap around, so a peer started later may well have a lower pid than this process.
    // The minimum is therefore computed and not taken from the order of starting.
    EXPECT_EQ(found->pid, std::min({a, b, int64_t(::getpid())}));

    // Within one process publication counts, not creation; publishing anew goes to the end.
    QWidget first, second;
    first.setWindowTitle("Twin");
    second.setWindowTitle("Twin");
    // The two windows share their title, so the handlers answer with different numbers to tell
    // which one a lookup chose.
    dt::SetMessageHandler(&first, [](const QString&, intptr_t, intptr_t) { return intptr_t(1); });
    dt::SetMessageHandler(&second, [](const QString&, intptr_t, intptr_t) { return intptr_t(2); });
    dt::Publish(&second);
    dt::Publish(&first);
    const auto which = [] {
        const auto w = dt::FindWindow("Twin");
        // A failed lookup gives no value, which equals neither 1 nor 2.
        return w ? dt::SendMessage(*w, "Which", 0, 0) : std::nullopt;
    };
    EXPECT_EQ(which(), 2);
    dt::Unpublish(&second);
    dt::Publish(&second);
    // Leaving and publishing again moved "second" behind "first", so the answer changes from 2 to
    // 1.
    EXPECT_EQ(which(), 1);
}

TEST_F(DesktopTest, AnUnpublishedOrDestroyedWindowIsNoLongerReached) {
    QWidget* w = OwnWindow("Going");
    const auto old = dt::FindWindow("Going");
    ASSERT_TRUE(old);

    dt::Unpublish(w);
    EXPECT_FALSE(dt::FindWindow("Going"));
    EXPECT_FALSE(dt::SendMessage(*old, "Diff", 2, 1));
    EXPECT_FALSE(dt::ShowWindow(*old, dt::SW_HIDE));

    dt::Publish(w);  // the handler stays with the window
    const auto again = dt::FindWindow("Going");
    ASSERT_TRUE(again);
    // Publishing again gives a new id. If the old one were reused, a handle kept from before would
    // silently reach the window again.
    EXPECT_NE(again->id, old->id);
    EXPECT_FALSE(dt::SendMessage(*old, "Diff", 2, 1));
    EXPECT_EQ(dt::SendMessage(*again, "Diff", 2, 1), 1);

    // This destroys the widgets without an Unpublish call, so destruction alone has to end the
    // publication.
    windows.clear();
    EXPECT_FALSE(dt::FindWindow("Going"));
    EXPECT_FALSE(dt::SendMessage(*again, "Diff", 2, 1));
    EXPECT_FALSE(dt::PostMessage(*again, "Diff", 2, 1));
    EXPECT_FALSE(dt::CloseWindow(*again, true));
}

}  // namespace
