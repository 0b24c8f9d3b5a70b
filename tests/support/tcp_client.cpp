/*
 * Drives one blocking IPv4 socket for tests: connecting, sending whole buffers, and reading back
 * frames made of a 4-byte length, a 10-byte marker and a body. Reads wait in poll before each
 * recv, so a silent peer costs at most the given time. The free functions build the bytes to send,
 * including frames whose length field does not match their content. Connect has to succeed before
 * the other socket calls mean anything.
 */
#include "tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "frame_reader.h"

namespace {

// Uses the steady clock, so a change of the system time cannot stretch or cut short a deadline.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

QString Frame::Text() const {
    // Counts UTF-16 units, so an odd last byte is dropped.
    return QString(reinterpret_cast<const QChar*>(body.constData()), body.size() / 2);
}

TcpClient::~TcpClient() {
    if (m_fd >= 0) ::close(m_fd);
}

bool TcpClient::Connect(int port, const char* local) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (local != nullptr) {
        // The port stays 0, so the kernel picks one and only the source address is fixed.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, local, &from.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    return ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

bool TcpClient::Send(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test program.
        ssize_t n =
            ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool TcpClient::SendText(const QString& text) {
    return Send(MakeTextFrame(text));
}

QByteArray TcpClient::Read(int n, int timeoutMs) {
    QByteArray out;
    const int64_t deadline = NowMs() + timeoutMs;
    while (out.size() < n) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) break;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) break;
        char buf[65536];
        // Asks for no more than is still missing, so bytes of a following frame stay in the socket
        // for the next call.
        ssize_t got = ::recv(m_fd, buf, std::min<size_t>(sizeof buf, size_t(n - out.size())), 0);
        if (got <= 0) break;
        out.append(buf, got);
    }
    return out;
}

std::optional<Frame> TcpClient::ReadFrame(int timeoutMs) {
    QByteArray head = Read(4, timeoutMs);
    if (head.size() != 4) return std::nullopt;
    uint32_t n;
    std::memcpy(&n, head.constData(), 4);
    // The length covers marker and body: 14 means 10 marker bytes and 4 body bytes. Below 10 the
    // marker would not fit; the upper bound also keeps the cast to int positive.
    if (n < 10 || n > (1u << 28)) return std::nullopt;
    // The time starts anew here, so a whole frame may take up to twice timeoutMs.
    QByteArray block = Read(int(n), timeoutMs);
    if (block.size() != int(n)) return std::nullopt;
    Frame f;
    f.marker = QString(reinterpret_cast<const QChar*>(block.constData()), 5);
    f.body = block.mid(10);
    return f;
}

bool TcpClient::WaitClosed(int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) return false;
        // Data that arrives before the close is read and thrown away.
        char buf[4096];
        ssize_t got = ::recv(m_fd, buf, sizeof buf, 0);
        if (got <= 0) return true;
    }
}

bool TcpClient::Quiet(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 0;
}

void TcpClient::ShutdownWrite() {
    ::shutdown(m_fd, SHUT_WR);
}

void TcpClient::Reset() {
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of an
    // orderly end.
    linger l{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(m_fd);
    // Keeps the destructor from closing the descriptor number again, which might by then belong to
    // something else.
    m_fd = -1;
}

int TcpClient::LocalPort() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

QString TcpClient::PeerKey() const {
    // This end's own address is what the server sees as its peer.
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return QString("%1_%2").arg(text).arg(ntohs(a.sin_port));
}

QByteArray Utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QByteArray RawFrame(int32_t n, const QString& marker, const QByteArray& body) {
    // n is written as given, not computed from body, so a test can announce a wrong length.
    QByteArray out(reinterpret_cast<const char*>(&n), 4);
    out += Utf16(marker);
    out += body;
    return out;
}

QByteArray Packet(const QString& targetApp, const QByteArray& payload, const QString& receiver) {
    QByteArray header(kEnvelopeHeaderBytes, '\0');
    // Cut one unit short of the field, so that the zero-filled header always leaves a terminator
    // after the name.
    QByteArray app = Utf16(targetApp.left(kTargetAppChars - 1));
    std::memcpy(header.data() + kTargetAppOffset, app.constData(), size_t(app.size()));
    QByteArray to = Utf16(receiver.left(30));
    std::memcpy(header.data() + 136, to.constData(), size_t(to.size()));
    return header + payload;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // Port 0 lets the kernel choose; getsockname then tells which one it took.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}
