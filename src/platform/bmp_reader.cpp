#include "bmp_reader.h"

#include <climits>

namespace platform::bmp {
namespace {

std::uint16_t U16(QByteArrayView b, std::int64_t at) {
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

std::uint32_t U32(QByteArrayView b, std::int64_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

bool Fail(QString* error, const char* why) {
    if (error) *error = QString::fromLatin1(why);
    return false;
}

// One channel of a bit-field pixel scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // mask >> shift

    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        while (((m >> shift) & 1u) == 0) ++shift;
        max = m >> shift;
    }
    std::uint32_t Of(std::uint32_t v) const {
        if (max == 0) return 0;
        return std::uint32_t((std::uint64_t((v & mask) >> shift) * 255 + max / 2) / max);
    }
};

}  // namespace

std::uint32_t ColorCount(std::uint16_t bitCount, std::uint32_t colorsUsed) {
    if (colorsUsed != 0) return colorsUsed;
    switch (bitCount) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
            return 256;
        default:
            return 0;
    }
}

std::optional<BmpInfo> Parse(QByteArrayView b, QString* error) {
    const std::int64_t size = b.size();
    if (size < kFileHeaderBytes + kInfoHeaderBytes) {
        Fail(error, "shorter than the two headers");
        return std::nullopt;
    }
    if (b[0] != 'B' || b[1] != 'M') {
        Fail(error, "no BM signature");
        return std::nullopt;
    }
    BmpInfo info;
    info.pixelOffset = U32(b, 10);
    const std::int64_t headerSize = U32(b, 14);
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124) {
        Fail(error, "unknown info header size");
        return std::nullopt;
    }
    if (kFileHeaderBytes + headerSize > size) {
        Fail(error, "info header runs past the end");
        return std::nullopt;
    }
    info.infoHeader = b.sliced(kFileHeaderBytes, kInfoHeaderBytes).toByteArray();
    info.width = std::int32_t(U32(b, 18));
    info.height = std::int32_t(U32(b, 22));
    info.bitCount = U16(b, 28);
    info.compression = U32(b, 30);
    info.colorsUsed = U32(b, 46);
    if (info.width <= 0) {
        Fail(error, "width not positive");
        return std::nullopt;
    }
    if (info.height == 0 || info.height == INT_MIN) {
        Fail(error, "height 0 or INT_MIN");
        return std::nullopt;
    }
    switch (info.bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            Fail(error, "unsupported bit count");
            return std::nullopt;
    }
    std::int64_t tableAt = kFileHeaderBytes + headerSize;
    if (info.compression == kBitFields) {
        if (info.bitCount != 16 && info.bitCount != 32) {
            Fail(error, "bit fields need 16 or 32 bits");
            return std::nullopt;
        }
        // A 40-byte header keeps its masks behind it; the later forms inside it.
        std::int64_t masksAt = kFileHeaderBytes + kInfoHeaderBytes;
        if (headerSize == kInfoHeaderBytes) tableAt += 12;
        if (masksAt + 12 > size) {
            Fail(error, "bit masks run past the end");
            return std::nullopt;
        }
        for (int i = 0; i < 3; ++i) info.masks[i] = U32(b, masksAt + 4 * i);
    } else if (info.compression == kRgb) {
        if (info.bitCount == 16) {
            info.masks[0] = 0x7C00, info.masks[1] = 0x03E0, info.masks[2] = 0x001F;
        } else if (info.bitCount == 32) {
            info.masks[0] = 0xFF0000, info.masks[1] = 0xFF00, info.masks[2] = 0xFF;
        }
    } else {
        Fail(error, "compressed");
        return std::nullopt;
    }
    const std::uint32_t count = ColorCount(info.bitCount, info.colorsUsed);
    if (count > kMaxColors) {
        Fail(error, "more than 256 colours");
        return std::nullopt;
    }
    if (tableAt + std::int64_t(count) * 4 > size) {
        Fail(error, "colour table runs past the end");
        return std::nullopt;
    }
    info.colors.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        info.colors.push_back(U32(b, tableAt + 4 * i) & 0xFFFFFF);

    info.stride = (std::int64_t(info.width) * info.bitCount + 31) / 32 * 4;
    if (info.pixelOffset < kFileHeaderBytes + kInfoHeaderBytes || info.pixelOffset > size) {
        Fail(error, "pixel offset outside the file");
        return std::nullopt;
    }
    info.availablePixelBytes = size - info.pixelOffset;
    // Divided, not multiplied: stride x rows can pass 64 bits.
    if (info.Rows() > info.availablePixelBytes / info.stride) {
        Fail(error, "pixel data shorter than its rows");
        return std::nullopt;
    }
    info.pixelBytes = info.stride * info.Rows();
    return info;
}

std::optional<Decoded> Decode(QByteArrayView b, QString* error) {
    const std::optional<BmpInfo> parsed = Parse(b, error);
    if (!parsed) return std::nullopt;
    const BmpInfo& info = *parsed;
    const std::int64_t rows = info.Rows(), width = info.width;
    if (width * rows > kMaxDecodedPixels) {
        Fail(error, "too many pixels to decode");
        return std::nullopt;
    }
    Decoded out;
    out.width = info.width;
    out.height = int(rows);
    out.pixels.resize(std::size_t(width * rows));
    const Channel red(info.masks[0]), green(info.masks[1]), blue(info.masks[2]);
    const auto colorAt = [&](std::uint32_t index) -> std::uint32_t {
        return index < info.colors.size() ? info.colors[index] : 0;
    };
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::int64_t fileRow = info.TopDown() ? y : rows - 1 - y;
        const std::int64_t at = info.pixelOffset + fileRow * info.stride;
        std::uint32_t* dst = out.pixels.data() + y * width;
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t rgb = 0;
            switch (info.bitCount) {
                case 1:
                    rgb = colorAt((std::uint8_t(b[at + x / 8]) >> (7 - x % 8)) & 1);
                    break;
                case 4:
                    rgb = colorAt((std::uint8_t(b[at + x / 2]) >> (x % 2 ? 0 : 4)) & 0xF);
                    break;
                case 8:
                    rgb = colorAt(std::uint8_t(b[at + x]));
                    break;
                case 24: {
                    const std::int64_t p = at + x * 3;
                    rgb = std::uint32_t(std::uint8_t(b[p])) |
                          std::uint32_t(std::uint8_t(b[p + 1])) << 8 |
                          std::uint32_t(std::uint8_t(b[p + 2])) << 16;
                    break;
                }
                case 16:
                case 32: {
                    const std::uint32_t v =
                        info.bitCount == 16 ? U16(b, at + x * 2) : U32(b, at + x * 4);
                    rgb = red.Of(v) << 16 | green.Of(v) << 8 | blue.Of(v);
                    break;
                }
            }
            dst[x] = 0xFF000000u | rgb;
        }
    }
    return out;
}

}  // namespace platform::bmp
