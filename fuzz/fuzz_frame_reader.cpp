// Received chunks through the read path's pure half. Input: a length byte k, then k + 1 bytes
// of one chunk, repeated. The buffer is checked against a plain model of what it must hold,
// and every block is handed to the readers in an allocation of exactly its size.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "c_buffer.h"
#include "frame_reader.h"
#include "fuzz_check.h"

namespace {

// A read past n bytes lands outside this allocation, where ASan sees it.
std::unique_ptr<uint8_t[]> Exact(const uint8_t* p, size_t n) {
    auto copy = std::make_unique<uint8_t[]>(n);
    if (n > 0) std::memcpy(copy.get(), p, n);
    return copy;
}

int32_t LengthAt(const std::string& s, size_t at) {
    int32_t n;
    std::memcpy(&n, s.data() + at, sizeof n);
    return n;
}

void CheckBuffer(const CBuffer& buffer, const std::string& model) {
    FUZZ_CHECK(buffer.GetLength() == model.size());
    FUZZ_CHECK(buffer.GetCapacity() >= buffer.GetLength());
    FUZZ_CHECK(model.empty() || std::memcmp(buffer.GetData(), model.data(), model.size()) == 0);
}

void CheckBlock(const uint8_t* at, int n) {
    const auto block = Exact(at, size_t(n));
    const FrameKind kind = GetFrameKind(block.get(), n);
    FUZZ_CHECK((kind == kFrameTooShort) == (n < 9));

    const QString text = FrameText(block.get(), n);
    FUZZ_CHECK(text.size() <= std::max(0, (n - kMarkerBytes) / 2));
    FUZZ_CHECK(!text.contains(QChar(0)));
    if (kind == kFrameText) {
        // What the send path builds from this text reads back as the same text.
        const QByteArray frame = MakeTextFrame(text);
        const auto* f = reinterpret_cast<const uint8_t*>(frame.constData()) + 4;
        FUZZ_CHECK(GetFrameKind(f, int(frame.size()) - 4) == kFrameText);
        FUZZ_CHECK(FrameText(f, int(frame.size()) - 4) == text);
    }

    if (kind == kFrameBytes && n >= kMarkerBytes) {
        const int size = n - kMarkerBytes;
        const auto body = Exact(block.get() + kMarkerBytes, size_t(size));
        const QString app = PacketTargetApp(body.get(), size);
        FUZZ_CHECK(app.size() <= kTargetAppChars);
        FUZZ_CHECK(size >= kEnvelopeHeaderBytes || app.isEmpty());
        FUZZ_CHECK(!app.contains(QChar(0)));
        const QByteArray frame = MakeBinaryFrame(body.get(), size);
        FUZZ_CHECK(frame.size() == 4 + n);
        FUZZ_CHECK(std::memcmp(frame.constData() + 4, block.get(), size_t(n)) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CBuffer buffer;
    uint32_t resync = 0;
    std::string model;  // what the buffer must hold
    size_t appended = 0;
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min(size_t(data[at]) + 1, size - at - 1);
        ++at;
        if (n == 0) break;
        const auto chunk = Exact(data + at, n);
        at += n;

        const bool wasResync = resync != 0;
        const bool starts = IsFrameStart(chunk.get(), int(n));
        AppendChunk(buffer, resync, chunk.get(), uint32_t(n));
        appended += n;
        const std::string bytes(reinterpret_cast<const char*>(chunk.get()), n);
        if (!wasResync) {
            model += bytes;
        } else if (starts) {
            model = bytes;
            FUZZ_CHECK(resync == 0);
        } else {
            FUZZ_CHECK(resync != 0);
        }
        CheckBuffer(buffer, model);
        FUZZ_CHECK(buffer.GetLength() <= appended);

        size_t consumed = 0;
        const CutResult result = CutFrames(buffer, resync, [&](const uint8_t* block, int32_t len) {
            FUZZ_CHECK(len >= 1 && len <= kMaxFrameLength);
            FUZZ_CHECK(consumed + 4 + size_t(len) <= model.size());
            FUZZ_CHECK(LengthAt(model, consumed) == len);
            FUZZ_CHECK(std::memcmp(block, model.data() + consumed + 4, size_t(len)) == 0);
            CheckBlock(block, len);
            consumed += 4 + size_t(len);
        });
        model.erase(0, consumed);
        CheckBuffer(buffer, model);

        switch (result) {
            case CutResult::kBadLength: {
                const int32_t len = LengthAt(model, 0);
                FUZZ_CHECK(len < 1 || len > kMaxFrameLength);
                return 0;  // the connection ends here
            }
            case CutResult::kResync:
                FUZZ_CHECK(resync == 1 && model.size() >= size_t(kMarkerBytes));
                break;
            case CutResult::kNeedMore:
                // What is left cannot hold a whole frame.
                FUZZ_CHECK(model.size() < size_t(kMarkerBytes) ||
                           model.size() - 4 < size_t(LengthAt(model, 0)));
                break;
        }
    }
    return 0;
}
