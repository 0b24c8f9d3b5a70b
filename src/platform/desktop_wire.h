#pragma once
// Requests and replies of the desktop layer as bytes (the format is described at the top of
// desktop.cpp). Pure: no sockets here.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace platform::desktop::wire {

enum class Op : uint8_t {
    kFind = 1,
    kSend = 2,
    kPost = 3,
    kBroadcast = 4,
    kShow = 5,
    kClose = 6,
    kCopyData = 7,
};

enum class Status : uint8_t {
    kOk = 0,
    kNoWindow = 1,
    kNoHandler = 2,
    kBadRequest = 3,
    kExpired = 4,  // the sender's time ran out before the UI thread came to it
};

inline constexpr uint32_t kMaxBody = 16u << 20;
inline constexpr int kLengthBytes = 4;
inline constexpr int kHeaderBytes = 25;
inline constexpr int kReplyBodyBytes = 9;

struct Request {
    Op op = Op::kFind;
    uint32_t timeoutMs = 0;
    uint32_t window = 0;
    int64_t a = 0;
    int64_t b = 0;
    QByteArray payload;
};

struct Reply {
    Status status = Status::kOk;
    int64_t value = 0;
};

// Synchronous operations wait for the UI thread; the others are answered once queued.
bool RunsOnUiThread(const Request& r);

uint32_t ReadU32(const char* p);

// With the length prefix; empty when the body would pass kMaxBody.
QByteArray Encode(const Request& r);
QByteArray Encode(const Reply& r);
// From the body (without the length prefix); nullopt when malformed.
std::optional<Request> DecodeRequest(const QByteArray& body);
std::optional<Reply> DecodeReply(const QByteArray& body);

QByteArray ToUtf16Le(const QString& text);
std::optional<QString> FromUtf16Le(const QByteArray& bytes);

}  // namespace platform::desktop::wire
