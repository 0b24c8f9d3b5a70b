#pragma once
// A blocking test client on loopback that speaks the relay frame.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

struct Frame {
    QString marker;  // the 5 marker characters
    QByteArray body;
    QString Text() const;  // the body as UTF-16LE text
};

class TcpClient {
public:
    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;
    TcpClient(TcpClient&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }

    // Connects to 127.0.0.1:port, from `local` (any 127.x address) when given.
    bool Connect(int port, const char* local = nullptr);
    bool Send(const QByteArray& bytes);
    bool SendText(const QString& text);
    // The default times only bound a failure: a loaded machine running a sanitizer build may
    // take seconds where an idle one takes milliseconds.
    static constexpr int kDefaultTimeoutMs = 30000;
    // Reads exactly n bytes, or fewer when the peer closes or the time runs out.
    QByteArray Read(int n, int timeoutMs = kDefaultTimeoutMs);
    std::optional<Frame> ReadFrame(int timeoutMs = kDefaultTimeoutMs);
    // True when the peer closes (or resets) the connection within the time.
    bool WaitClosed(int timeoutMs = kDefaultTimeoutMs);
    // True when nothing arrives within the time and the connection stays open.
    bool Quiet(int timeoutMs);
    void ShutdownWrite();
    void Reset();  // abortive close
    int LocalPort() const;
    QString PeerKey() const;  // how the relay names this connection: "127.0.0.1_<port>"
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// A loopback port that nothing listens on right now.
int FreePort();

// Raw frame bytes: length field n, the 5-character marker, then body.
QByteArray RawFrame(int32_t n, const QString& marker, const QByteArray& body);
QByteArray Utf16(const QString& text);
// A byte packet: the 230-byte header with targetApp set, then payload.
QByteArray Packet(const QString& targetApp, const QByteArray& payload,
                  const QString& receiver = QString());
