#pragma once
// The relay frame on the wire, in both directions: a 4-byte little-endian length N, then N bytes
// that begin with a 5-character UTF-16LE marker ("vmqst" text, "vmqbn" bytes) and the body.
// The reader is pure: bytes in, frames and their kinds out; no socket inside.

#include <QByteArray>
#include <QString>
#include <bit>
#include <cstdint>
#include <cstring>

#include "c_buffer.h"

static_assert(std::endian::native == std::endian::little,
              "frames and UTF-16 texts are read in place as little-endian");

enum FrameKind : int {
    kFrameTooShort = -1,  // a block of fewer than 9 bytes
    kFrameText = 0,       // "vmqst"
    kFrameBytes = 1,      // "vmqbn"
    kFrameOther = 2,      // any other marker
};

inline constexpr int kMarkerBytes = 10;
inline constexpr int kReceiveAreaBytes = 8192;
// A frame may announce at most this many bytes; a larger or non-positive length ends the
// connection instead of stalling it or growing its buffer without end.
inline constexpr int32_t kMaxFrameLength = 64 * 1024 * 1024;
// Every byte packet starts with this header; targetApp is 16 UTF-16 units at byte 198.
inline constexpr int kEnvelopeHeaderBytes = 230;
inline constexpr int kTargetAppOffset = 198;
inline constexpr int kTargetAppChars = 16;
inline constexpr int kReceiverOffset = 136;  // the receiving computer
inline constexpr int kReceiverChars = 31;

// True when bytes 4..9 hold the UTF-16 characters "vmq" (in any case when ignoreCase).
bool HasMarkerPrefix(const uint8_t* frame, bool ignoreCase);
// True when a received chunk begins a frame: at least 10 bytes and "vmq" (exact case) at 4..9.
bool IsFrameStart(const uint8_t* chunk, int n);
// The kind of a block (marker and body) of n bytes.
FrameKind GetFrameKind(const uint8_t* block, int n);

// The text of a text block: UTF-16 from byte 10 up to the first NUL or the end of the block
// (an odd last byte is ignored).
QString FrameText(const uint8_t* block, int n);
// targetApp of a byte packet (its body): up to the terminator, never beyond 16 units. Empty
// when the body is shorter than the header.
QString PacketTargetApp(const uint8_t* body, int size);
// The receiving computer of a byte packet, the same way: never beyond 31 units.
QString PacketReceiver(const uint8_t* body, int size);

// Frame builders, for the send path and for tests.
QByteArray MakeTextFrame(const QString& text);
QByteArray MakeBinaryFrame(const uint8_t* bytes, int size);

// Appends a received chunk under the resynchronisation rule: while resynchronising, a chunk that
// begins a frame replaces the buffered bytes and ends resynchronisation; any other is dropped.
void AppendChunk(CBuffer& buffer, uint32_t& resync, const uint8_t* chunk, uint32_t n);

enum class CutResult {
    kNeedMore,   // every whole frame was handed on; what is left is the start of one
    kResync,     // a buffered frame has a wrong marker prefix: the connection resynchronises
    kBadLength,  // a frame announced a length below 1 or above kMaxFrameLength
};

// Cuts every whole frame out of the buffer and calls onFrame(block, N) for each, in order;
// consumed frames leave the buffer once at the end. onFrame must not touch the buffer.
template <class OnFrame>
CutResult CutFrames(CBuffer& buffer, uint32_t& resync, OnFrame&& onFrame) {
    const uint32_t length = buffer.GetLength();
    uint32_t offset = 0;
    CutResult result = CutResult::kNeedMore;
    while (length - offset >= uint32_t(kMarkerBytes)) {
        const uint8_t* at = buffer.GetData(offset);
        int32_t n;
        std::memcpy(&n, at, sizeof n);
        if (!HasMarkerPrefix(at, /*ignoreCase=*/true)) {
            resync = 1;
            result = CutResult::kResync;
            break;
        }
        resync = 0;
        if (n < 1 || n > kMaxFrameLength) {
            result = CutResult::kBadLength;
            break;
        }
        if (length - offset - 4 < uint32_t(n)) break;
        onFrame(at + 4, n);
        offset += 4 + uint32_t(n);
    }
    if (offset > 0) buffer.Discard(offset);
    return result;
}
