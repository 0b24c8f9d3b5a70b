/*
 * Recognises and builds relay frames, and collects received chunks for cutting. HasMarkerPrefix
 * and IsFrameStart take a pointer to the length field, while GetFrameKind and FrameText take the
 * block behind it. AppendChunk fills the buffer that CutFrames empties, and both work on the same
 * resync flag: CutFrames sets it at a wrong prefix, and AppendChunk then drops chunks until one
 * begins a frame.
 */
#include "frame_reader.h"

namespace {

char16_t UnitAt(const uint8_t* p, int index) {
    // Copied rather than dereferenced, because p may be an odd address.
    char16_t c;
    std::memcpy(&c, p + 2 * index, sizeof c);
    return c;
}

bool MarkerIs(const uint8_t* block, const char16_t* marker) {
    for (int i = 0; i < 5; ++i) {
        if (UnitAt(block, i) != marker[i]) return false;
    }
    return true;
}

// Without a NUL all maxUnits units are taken, so the caller must have 2 * maxUnits readable bytes.
QString Utf16Until(const uint8_t* p, int maxUnits) {
    QString text;
    for (int i = 0; i < maxUnits; ++i) {
        if (UnitAt(p, i) == 0) {
            maxUnits = i;
            break;
        }
    }
    text.resize(maxUnits);
    std::memcpy(text.data(), p, size_t(maxUnits) * 2);
    return text;
}

void AppendLength(QByteArray& out, uint32_t n) {
    const char le[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff),
                        char((n >> 24) & 0xff)};
    out.append(le, 4);
}

}  // namespace

bool HasMarkerPrefix(const uint8_t* frame, bool ignoreCase) {
    static constexpr char16_t kVmq[] = u"vmq";
    for (int i = 0; i < 3; ++i) {
        char16_t c = UnitAt(frame + 4, i);
        if (ignoreCase && c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != kVmq[i]) return false;
    }
    return true;
}

bool IsFrameStart(const uint8_t* chunk, int n) {
    return n >= kMarkerBytes && HasMarkerPrefix(chunk, /*ignoreCase=*/false);
}

FrameKind GetFrameKind(const uint8_t* block, int n) {
    if (n < 9) return kFrameTooShort;
    // Nine bytes hold half of the marker's last unit; the other half is not part of the block.
    if (n < kMarkerBytes) return kFrameOther;
    if (MarkerIs(block, u"vmqst")) return kFrameText;
    if (MarkerIs(block, u"vmqbn")) return kFrameBytes;
    return kFrameOther;
}

QString FrameText(const uint8_t* block, int n) {
    if (n <= kMarkerBytes) return {};
    return Utf16Until(block + kMarkerBytes, (n - kMarkerBytes) / 2);
}

QString PacketTargetApp(const uint8_t* body, int size) {
    // This one check covers the whole field: 198 + 16 * 2 = 230.
    if (size < kEnvelopeHeaderBytes) return {};
    return Utf16Until(body + kTargetAppOffset, kTargetAppChars);
}

QString PacketReceiver(const uint8_t* body, int size) {
    if (size < kEnvelopeHeaderBytes) return {};
    return Utf16Until(body + kReceiverOffset, kReceiverChars);
}

QByteArray MakeTextFrame(const QString& text) {
    QByteArray out;
    // The length leaves out its own 4 bytes: "ab" gives 10 + 4 = 14 in an 18-byte frame.
    const uint32_t n = uint32_t(kMarkerBytes + text.size() * 2);
    out.reserve(4 + n);
    AppendLength(out, n);
    out.append(reinterpret_cast<const char*>(u"vmqst"), kMarkerBytes);
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

QByteArray MakeBinaryFrame(const uint8_t* bytes, int size) {
    QByteArray out;
    out.reserve(4 + kMarkerBytes + size);
    AppendLength(out, uint32_t(kMarkerBytes + size));
    out.append(reinterpret_cast<const char*>(u"vmqbn"), kMarkerBytes);
    out.append(reinterpret_cast<const char*>(bytes), size);
    return out;
}

void AppendChunk(CBuffer& buffer, uint32_t& resync, const uint8_t* chunk, uint32_t n) {
    if (resync) {
        // Only the chunk's start is tested, so a frame beginning further inside is dropped with
        // it.
        if (!IsFrameStart(chunk, int(n))) return;
        // The old bytes must go first, or CutFrames would meet the same wrong prefix again.
        buffer.Discard(buffer.GetLength());
        resync = 0;
    }
    buffer.Append(chunk, n);
}
