// A peer that does not answer, and sockets that outlived their process.
#include <sys/socket.h>
#include <sys/un.h>

#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "desktop_fixture.h"
#include "unique_fd.h"

namespace {

TEST_F(DesktopTest, APeerWhoseUiThreadStandsStillMakesTheSenderTimeOut) {
    Peer& peer = WindowsPeer({"Alpha"});
    OwnWindow("Home");
    const auto alpha = dt::FindWindow("Alpha");
    ASSERT_TRUE(alpha);
    ASSERT_TRUE(dt::PostMessage(*alpha, "Block", 0, 0));
    ASSERT_TRUE(peer.NextLine("blocked"));

    EXPECT_FALSE(dt::SendMessage(*alpha, "Probe", 0, 0, 300));
    EXPECT_FALSE(dt::ShowWindow(*alpha, dt::SW_HIDE, 300));
    EXPECT_FALSE(dt::CloseWindow(*alpha, /*wait=*/true, 300));
    EXPECT_FALSE(dt::SendCopyData(*alpha, 1, "x", 300));
    EXPECT_FALSE(dt::FindWindow("Alpha", 300));
    // The hung peer does not keep the others from answering, nor the posts from being queued.
    const auto home = dt::FindWindow("Home", 300);
    EXPECT_TRUE(home && home->pid == ::getpid());
    EXPECT_TRUE(dt::PostMessage(*alpha, "Queued", 0, 0, 30000));

    peer.Write("go");
    EXPECT_EQ(dt::SendMessage(*alpha, "Diff", 3, 1), 2);
    EXPECT_TRUE(peer.NextLine("msg Alpha Queued"));
    // What the sender gave up on did not act later.
    EXPECT_TRUE(peer.Lines("msg Alpha Probe").isEmpty());
    EXPECT_TRUE(peer.Lines("closed").isEmpty());
    EXPECT_TRUE(peer.Lines("copy").isEmpty());
    EXPECT_EQ(dt::SendMessage(*alpha, "IsVisible", 0, 0), 1);
}

TEST_F(DesktopTest, TheSocketOfADeadProcessIsSkippedAndRemoved) {
    Peer& ghost = WindowsPeer({"Ghost"});
    const int64_t ghostPid = ghost.Pid();
    const auto handle = dt::FindWindow("Ghost");
    ASSERT_TRUE(handle);
    ghost.Kill();  // SIGKILL: it leaves its socket behind
    ASSERT_TRUE(QFileInfo::exists(SocketOf(ghostPid)));

    // A socket that refuses while its pid lives (pid 1 always does) is skipped but kept; other
    // entries are not sockets of a process at all.
    const std::string refusing = (Session() + "/1.sock").toStdString();
    platform::UniqueFd unlistened(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, refusing.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(unlistened.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    folder.Write("session/2147483647.sock", "not a socket");
    folder.Write("session/abc.sock", "");
    folder.Write("session/0.sock", "");

    WindowsPeer({"Alive"});
    EXPECT_FALSE(dt::FindWindow("Ghost"));
    const auto alive = dt::FindWindow("Alive");
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->pid, peers.back()->Pid());
    EXPECT_FALSE(dt::SendMessage(*handle, "Diff", 1, 1));
    EXPECT_FALSE(QFileInfo::exists(SocketOf(ghostPid)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(refusing)));
    EXPECT_EQ(dt::BroadcastMessage("Hello", 0, 0), 1);
}

}  // namespace
