// BMP files through the bounded reader: whatever the bytes, the description stays inside them,
// and a file that parses decodes to exactly its width times its rows.
#include <cstdint>

#include "bmp_reader.h"
#include "fuzz_check.h"

namespace bmp = platform::bmp;

// Parses and decodes the same bytes separately, then holds the two results against each other.
// Each optional is dereferenced only after a check has shown that it holds a value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<bmp::BmpInfo> info = bmp::Parse(bytes);
    const std::optional<bmp::Decoded> decoded = bmp::Decode(bytes);
    if (!info) {
        FUZZ_CHECK(!decoded);
        return 0;
    }
    FUZZ_CHECK(info->width > 0 && info->height != 0);
    FUZZ_CHECK(info->colors.size() <= std::size_t(bmp::kMaxColors));
    // Rows are padded to 4 bytes: width 3 at 24 bits needs 9 bytes, so the smallest stride that
    // passes is 12.
    FUZZ_CHECK(info->stride % 4 == 0 &&
               info->stride * 8 >= std::int64_t(info->width) * info->bitCount);
    FUZZ_CHECK(info->pixelOffset <= std::int64_t(size));
    FUZZ_CHECK(info->PixelRows(bytes).size() == info->pixelBytes);
    FUZZ_CHECK(info->pixelBytes == info->stride * info->Rows());
    // Expanded rows can outgrow the file, so a fixed limit bounds them instead of the input size.
    if (info->RunLength()) {
        FUZZ_CHECK(info->pixelBytes <= bmp::kMaxRunLengthRowBytes && !info->TopDown());
        FUZZ_CHECK(info->compression == bmp::kRgb);
    } else {
        FUZZ_CHECK(info->pixelOffset + info->pixelBytes <= std::int64_t(size));
    }
    FUZZ_CHECK(info->infoHeader.size() == bmp::kInfoHeaderBytes);
    // Widened before multiplying, so the product cannot overflow 32 bits.
    const std::int64_t pixels = std::int64_t(info->width) * info->Rows();
    // Too many pixels still parse, but decoding must refuse them.
    if (pixels > bmp::kMaxDecodedPixels) {
        FUZZ_CHECK(!decoded);
        return 0;
    }
    FUZZ_CHECK(decoded);
    FUZZ_CHECK(decoded->width == info->width && decoded->height == info->Rows());
    FUZZ_CHECK(std::int64_t(decoded->pixels.size()) == pixels);
    for (std::uint32_t p : decoded->pixels) FUZZ_CHECK((p >> 24) == 0xFF);
    return 0;
}
