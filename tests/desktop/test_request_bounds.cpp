// What the serving side accepts: requests built here by hand after the documented format, from
// this user only, within the size bound.
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "desktop_fixture.h"
#include "unique_fd.h"

namespace {

using platform::UniqueFd;

QByteArray Le(uint64_t v, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

QByteArray Utf16Le(const QString& text) {
    QByteArray out;
    for (const QChar ch : text) out.append(Le(ch.unicode(), 2));
    return out;
}

// u32 length, then op, timeout, window, a, b, payload.
QByteArray RawRequest(uint8_t op, const QByteArray& payload, uint32_t window = 0) {
    const QByteArray body = char(op) + Le(5000, 4) + Le(window, 4) + Le(0, 8) + Le(0, 8) + payload;
    return Le(uint64_t(body.size()), 4) + body;
}

int Connect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Sends bytes (then ends the sending side when told) and reads until the other side closes
// (or 10 s pass); what came back.
QByteArray Exchange(int fd, const QByteArray& bytes, bool endSending = false) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + at, std::size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0) break;  // closed early: fine for oversized requests
        at += n;
    }
    if (endSending) ::shutdown(fd, SHUT_WR);
    QByteArray back;
    char buf[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        back.append(buf, n);
    }
    return back;
}

TEST_F(DesktopTest, RequestsThatBreakTheFormatOrTheBoundAreClosedUnanswered) {
    Peer& peer = WindowsPeer({"Alpha"});
    const auto alpha = dt::FindWindow("Alpha");
    ASSERT_TRUE(alpha);
    const std::string path = SocketOf(peer.Pid()).toStdString();

    const struct {
        const char* what;
        QByteArray bytes;
        bool endSending;
        QByteArray reply;
    } cases[] = {
        {"announces 16 MiB + 1", Le((16u << 20) + 1, 4) + QByteArray(64 * 1024, '\0'), false, {}},
        {"shorter than a header", Le(3, 4) + "abc", false, {}},
        {"unknown operation", RawRequest(9, {}), false, {}},
        {"ends before its length", Le(100, 4) + QByteArray(30, '\0'), true, {}},
        {"text of odd length", RawRequest(1, "abc"), false, Le(9, 4) + char(3) + Le(0, 8)},
        {"find", RawRequest(1, Utf16Le("Alpha")), false, Le(9, 4) + char(0) + Le(alpha->id, 8)},
        {"send to no window", RawRequest(2, Utf16Le("Diff"), 999), false,
         Le(9, 4) + char(1) + Le(0, 8)},
    };
    for (const auto& c : cases) {
        UniqueFd fd(Connect(path));
        ASSERT_TRUE(fd.Valid()) << c.what;
        EXPECT_EQ(Exchange(fd.Get(), c.bytes, c.endSending).toHex(), c.reply.toHex()) << c.what;
    }
    EXPECT_EQ(dt::SendMessage(*alpha, "Diff", 3, 1), 2);  // still serving
}

TEST_F(DesktopTest, AConnectionOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Peer& peer = WindowsPeer({"Alpha"});
    const std::string path = SocketOf(peer.Pid()).toStdString();
    const QByteArray request = RawRequest(1, Utf16Le("Alpha"));

    UniqueFd own(Connect(path));
    ASSERT_TRUE(own.Valid());
    EXPECT_EQ(Exchange(own.Get(), request).size(), 13);  // the same request from this user

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Effective uid nobody, which the server sees; file-system uid root, which lets it
        // reach the private folder. Raw system calls: only this thread exists after fork.
        if (::syscall(SYS_setresuid, 0, 65534, 0) != 0 || ::syscall(SYS_setfsuid, 0) < 0) {
            ::_exit(3);
        }
        const int fd = Connect(path);
        if (fd < 0) ::_exit(2);
        if (::send(fd, request.constData(), request.size(), MSG_NOSIGNAL) != request.size()) {
            ::_exit(0);  // already closed
        }
        char byte;
        ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: no uid change";
}

}  // namespace
