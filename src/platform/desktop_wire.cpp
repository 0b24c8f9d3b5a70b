/*
 * Packs requests and replies into length-prefixed little-endian bytes and takes them apart again.
 * Encode writes the prefix, while the Decode functions expect it already stripped. Nothing in the
 * bytes names the fields, so their order and widths must be kept the same on both sides.
 */
#include "desktop_wire.h"

namespace platform::desktop::wire {

namespace {

void PutLe(QByteArray& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

uint64_t GetLe(const char* p, int bytes) {
    uint64_t v = 0;
    // Goes through uint8_t because char may be signed: 0xFF would otherwise widen to all ones and
    // overrun the higher bytes.
    for (int i = 0; i < bytes; ++i) v |= uint64_t(uint8_t(p[i])) << (8 * i);
    return v;
}

}  // namespace

bool RunsOnUiThread(const Request& r) {
    switch (r.op) {
        case Op::kPost:
        case Op::kBroadcast:
            return false;
        case Op::kClose:
            // A close waits for the UI thread only when a is nonzero; with 0 it is answered once
            // queued.
            return r.a != 0;
        default:
            return true;
    }
}

uint32_t ReadU32(const char* p) {
    return uint32_t(GetLe(p, 4));
}

QByteArray Encode(const Request& r) {
    const qsizetype body = kHeaderBytes + r.payload.size();
    if (body > qsizetype(kMaxBody)) return {};
    QByteArray out;
    out.reserve(kLengthBytes + body);
    // The prefix counts the body alone: a 10-byte payload gives 25 + 10 = 35, in 39 bytes overall.
    PutLe(out, uint64_t(body), 4);
    out.append(char(r.op));
    PutLe(out, r.timeoutMs, 4);
    PutLe(out, r.window, 4);
    PutLe(out, uint64_t(r.a), 8);
    PutLe(out, uint64_t(r.b), 8);
    out.append(r.payload);
    return out;
}

QByteArray Encode(const Reply& r) {
    QByteArray out;
    PutLe(out, kReplyBodyBytes, 4);
    out.append(char(r.status));
    PutLe(out, uint64_t(r.value), 8);
    return out;
}

std::optional<Request> DecodeRequest(const QByteArray& body) {
    if (body.size() < kHeaderBytes || body.size() > qsizetype(kMaxBody)) return std::nullopt;
    const char* p = body.constData();
    const uint8_t op = uint8_t(p[0]);
    // Relies on Op running without gaps from 1 to 7; an op added after kCopyData is refused until
    // this bound moves.
    if (op < uint8_t(Op::kFind) || op > uint8_t(Op::kCopyData)) return std::nullopt;
    Request r;
    r.op = Op(op);
    r.timeoutMs = uint32_t(GetLe(p + 1, 4));
    r.window = uint32_t(GetLe(p + 5, 4));
    r.a = int64_t(GetLe(p + 9, 8));
    r.b = int64_t(GetLe(p + 17, 8));
    r.payload = body.mid(kHeaderBytes);
    return r;
}

std::optional<Reply> DecodeReply(const QByteArray& body) {
    if (body.size() != kReplyBodyBytes) return std::nullopt;
    const uint8_t status = uint8_t(body[0]);
    if (status > uint8_t(Status::kExpired)) return std::nullopt;
    return Reply{Status(status), int64_t(GetLe(body.constData() + 1, 8))};
}

QByteArray ToUtf16Le(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    // Code units are copied one by one, so a surrogate pair takes four bytes and comes back
    // unchanged.
    for (const QChar ch : text) PutLe(out, ch.unicode(), 2);
    return out;
}

std::optional<QString> FromUtf16Le(const QByteArray& bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        text.append(QChar(char16_t(GetLe(bytes.constData() + i, 2))));
    }
    return text;
}

}  // namespace platform::desktop::wire
