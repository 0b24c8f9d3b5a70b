/*
 * Turns the bytes of a BMP file into a checked description and, on request, into opaque 32-bit
 * pixels. Parse goes through the headers, masks, colour table and pixel range in file order, and
 * each check makes the reads after it possible. Run-length data is expanded there into plain
 * bottom-up rows, so that Decode, which starts with Parse, handles one row layout whatever the
 * file's compression. The helpers for reading numbers check no bounds themselves and rely on these
 * earlier checks.
 */
#include "bmp_reader.h"

#include <climits>

namespace platform::bmp {
namespace {

// Little-endian; the caller must have made sure that both bytes exist. The step through uint8_t
// keeps a char of 0x80 or more from being sign-extended into the upper bits.
std::uint16_t U16(QByteArrayView b, std::int64_t at) {
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

std::uint32_t U32(QByteArrayView b, std::int64_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// The reason is optional, so error may be null.
bool Fail(QString* error, const char* why) {
    if (error) *error = QString::fromLatin1(why);
    return false;
}

// One channel of a bit-field pixel scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    // Also the largest value the channel can hold: mask 0x7C00 gives shift 10 and max 31.
    std::uint32_t max = 0;  // mask >> shift

    explicit Channel(std::uint32_t m) : mask(m) {
        // An empty mask has no lowest set bit, and the search for it below would not end.
        if (m == 0) return;
        while (((m >> shift) & 1u) == 0) ++shift;
        max = m >> shift;
    }
    std::uint32_t Of(std::uint32_t v) const {
        if (max == 0) return 0;
        // Adding max / 2 rounds to nearest: value 16 of a five-bit channel gives (16 * 255 + 15) /
        // 31 = 132. The product needs 64 bits because a mask may span all 32. The result cannot
        // pass 255, so channels can be packed side by side without spilling over.
        return std::uint32_t((std::uint64_t((v & mask) >> shift) * 255 + max / 2) / max);
    }
};

// Writes the low byte first, as BMP headers store their numbers; b must already hold at + 4 bytes.
void PutU32(QByteArray& b, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}

// Decodes run-length data into zeroed bottom-up rows. Whatever the data says, nothing is
// written outside the rows: a run or a move past its row or the image, an absolute run cut by
// the end of the data, or the end of the data ends the picture where it is.
void DecodeRunLength(QByteArrayView data, bool fourBits, std::int64_t width, std::int64_t rows,
                     std::int64_t stride, char* out) {
    const std::int64_t n = data.size();
    // y counts rows from the bottom of the picture, the order in which they lie in out; x may
    // equal width, which means the row is full.
    std::int64_t at = 0, x = 0, y = 0;
    // Checks nothing: each caller has tested y and the whole span of x beforehand. At four bits
    // two pixels share a byte, the even one in the high half, and the other half is kept; pixel 3
    // goes into the low half of byte 1.
    const auto put = [&](std::int64_t px, unsigned index) {
        char* row = out + y * stride;
        if (!fourBits) {
            row[px] = char(index);
        } else if (px % 2 == 0) {
            row[px / 2] = char((std::uint8_t(row[px / 2]) & 0x0F) | (index & 0x0F) << 4);
        } else {
            row[px / 2] = char((std::uint8_t(row[px / 2]) & 0xF0) | (index & 0x0F));
        }
    };
    // The i-th pixel of a byte sequence: a byte each, or a nibble each, high first.
    const auto pixel = [&](std::int64_t from, std::int64_t i) -> unsigned {
        if (!fourBits) return std::uint8_t(data[from + i]);
        const unsigned byte = std::uint8_t(data[from + i / 2]);
        return i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    };
    // Each step starts with a pair of bytes, so a single byte left at the end is ignored.
    while (at + 2 <= n) {
        const std::int64_t count = std::uint8_t(data[at]);
        const unsigned value = std::uint8_t(data[at + 1]);
        at += 2;
        if (count > 0) {  // a run of one byte's pixels
            // The run is refused as a whole, before its first pixel is written. y can have reached
            // rows through end-of-line codes, which do not test it.
            if (y >= rows || x + count > width) return;
            for (std::int64_t i = 0; i < count; ++i) {
                // At four bits the two halves of the byte alternate: count 3 with value 0x12 gives
                // the pixels 1, 2, 1.
                put(x + i, fourBits ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            }
            x += count;
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++y;
                break;
            case 1:  // end of bitmap
                return;
            case 2: {  // move right and up
                if (at + 2 > n) return;
                const std::int64_t dx = std::uint8_t(data[at]), dy = std::uint8_t(data[at + 1]);
                at += 2;
                // x may land exactly on width, where only an end of line or a further move can
                // follow, but y must stay on an existing row.
                if (x + dx > width || y + dy >= rows) return;
                x += dx;
                y += dy;
                break;
            }
            default: {  // absolute: `value` pixels as they are, padded to a 16-bit word
                const std::int64_t pixels = value;
                // An odd number of four-bit pixels still fills its last byte: 5 pixels take 3
                // bytes.
                const std::int64_t bytes = fourBits ? (pixels + 1) / 2 : pixels;
                if (at + bytes > n || y >= rows || x + pixels > width) return;
                for (std::int64_t i = 0; i < pixels; ++i) put(x + i, pixel(at, i));
                x += pixels;
                // An odd byte count is followed by one padding byte, so 3 bytes advance by 4. This
                // may step past the end of the data, which the loop condition then catches.
                at += bytes + (bytes & 1);
                break;
            }
        }
    }
}

}  // namespace

std::uint32_t ColorCount(std::uint16_t bitCount, std::uint32_t colorsUsed) {
    // The announced number is passed on unchecked; Parse compares it with kMaxColors.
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
    // The 4 extra bytes are the info header's size field, which has to be readable before the
    // header's length is known.
    if (size < kFileHeaderBytes + 4) {
        Fail(error, "shorter than the headers");
        return std::nullopt;
    }
    if (b[0] != 'B' || b[1] != 'M') {
        Fail(error, "no BM signature");
        return std::nullopt;
    }
    BmpInfo info;
    info.pixelOffset = U32(b, 10);
    // Held in 64 bits so that adding the file header to a huge size cannot wrap round the check
    // below.
    const std::int64_t headerSize = U32(b, 14);
    const bool core = headerSize == kCoreHeaderBytes;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124) {
        Fail(error, "unknown info header size");
        return std::nullopt;
    }
    if (kFileHeaderBytes + headerSize > size) {
        Fail(error, "info header runs past the end");
        return std::nullopt;
    }
    if (core) {
        // Width, height, planes and bit count in 16 bits; rows bottom-up; nothing more.
        info.width = U16(b, 18);
        info.height = U16(b, 20);
        info.bitCount = U16(b, 24);
        if (info.bitCount != 1 && info.bitCount != 4 && info.bitCount != 8 && info.bitCount != 24) {
            Fail(error, "unsupported bit count for a core header");
            return std::nullopt;
        }
        // Widens the core header to the 40-byte form, so that users of infoHeader see a single
        // layout. Fields not set below stay 0, which also means uncompressed.
        info.infoHeader = QByteArray(kInfoHeaderBytes, '\0');
        PutU32(info.infoHeader, 0, kInfoHeaderBytes);
        PutU32(info.infoHeader, 4, std::uint32_t(info.width));
        PutU32(info.infoHeader, 8, std::uint32_t(info.height));
        // Planes and bit count are 16-bit fields; their high bytes are already zero.
        info.infoHeader[12] = 1;
        info.infoHeader[14] = char(info.bitCount);
    } else {
        // The longer headers begin with the same 40 bytes, so the fields below sit at fixed
        // offsets in all of them.
        info.infoHeader = b.sliced(kFileHeaderBytes, kInfoHeaderBytes).toByteArray();
        info.width = std::int32_t(U32(b, 18));
        info.height = std::int32_t(U32(b, 22));
        info.bitCount = U16(b, 28);
        info.compression = U32(b, 30);
        info.colorsUsed = U32(b, 46);
    }
    // Kept apart because the run-length branch resets compression, while RunLength() must go on
    // answering for the file.
    info.fileCompression = info.compression;
    if (info.width <= 0) {
        Fail(error, "width not positive");
        return std::nullopt;
    }
    // INT_MIN has no positive counterpart in 32 bits, so Rows() could not negate it. This has to
    // come before the first use of Rows().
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
    // The colour table follows the header: at 54 after a 40-byte one, or at 66 when three masks
    // stand between.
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
            // Uncompressed 16-bit pixels hold five bits per channel. Setting masks here lets
            // Decode treat them like bit fields.
            info.masks[0] = 0x7C00, info.masks[1] = 0x03E0, info.masks[2] = 0x001F;
        } else if (info.bitCount == 32) {
            info.masks[0] = 0xFF0000, info.masks[1] = 0xFF00, info.masks[2] = 0xFF;
        }
    } else if (info.compression == kRle8 || info.compression == kRle4) {
        if (info.bitCount != (info.compression == kRle8 ? 8 : 4)) {
            Fail(error, "run-length data of another bit count");
            return std::nullopt;
        }
        if (info.TopDown()) {
            Fail(error, "run-length data top-down");
            return std::nullopt;
        }
    } else {
        Fail(error, "unknown compression");
        return std::nullopt;
    }
    // A colour count may also be announced for 16, 24 and 32 bits; such a table is bounded and
    // read like the others.
    const std::uint32_t count = ColorCount(info.bitCount, info.colorsUsed);
    if (count > kMaxColors) {
        Fail(error, "more than 256 colours");
        return std::nullopt;
    }
    // Core entries are blue, green, red; the later form adds a fourth byte, which is skipped.
    const int entryBytes = core ? 3 : 4;
    if (tableAt + std::int64_t(count) * entryBytes > size) {
        Fail(error, "colour table runs past the end");
        return std::nullopt;
    }
    info.colors.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t at = tableAt + std::int64_t(entryBytes) * i;
        // U16 takes blue and green together: the bytes 10 20 30 in hex become 0x302010.
        info.colors.push_back(U16(b, at) | std::uint32_t(std::uint8_t(b[at + 2])) << 16);
    }

    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32
    // * 4 = 16 bytes. A positive width makes this at least 4, which the divisions below depend on.
    info.stride = (std::int64_t(info.width) * info.bitCount + 31) / 32 * 4;
    const std::int64_t headersEnd = kFileHeaderBytes + (core ? kCoreHeaderBytes : kInfoHeaderBytes);
    // An offset equal to size passes here and leaves no pixel bytes.
    if (info.pixelOffset < headersEnd || info.pixelOffset > size) {
        Fail(error, "pixel offset outside the file");
        return std::nullopt;
    }
    info.availablePixelBytes = size - info.pixelOffset;
    if (info.RunLength()) {
        // Divided, not multiplied: stride x rows can pass 64 bits.
        if (info.Rows() > kMaxRunLengthRowBytes / info.stride) {
            Fail(error, "run-length image too large to decode");
            return std::nullopt;
        }
        info.pixelBytes = info.stride * info.Rows();
        // Zeroed beforehand, so pixels the data skips or never reaches keep index 0.
        info.decodedRows = QByteArray(qsizetype(info.pixelBytes), '\0');
        DecodeRunLength(b.sliced(info.pixelOffset), info.compression == kRle4, info.width,
                        info.Rows(), info.stride, info.decodedRows.data());
        // From here on the description fits decodedRows: the header's compression and image size
        // fields are rewritten to match. availablePixelBytes still counts the encoded bytes.
        info.compression = kRgb;
        PutU32(info.infoHeader, 16, kRgb);
        PutU32(info.infoHeader, 20, std::uint32_t(info.pixelBytes));
        return info;
    }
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
    // Both factors are below 2^32 and held in 64 bits, so the product is exact. Tested before the
    // buffer is allocated, because at one bit per pixel a small file can describe a very large
    // image.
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
        // A header may announce fewer colours than its bit count can address, so an index can lie
        // past the table.
        return index < info.colors.size() ? info.colors[index] : 0;
    };
    const QByteArrayView px = info.PixelRows(b);
    for (std::int64_t y = 0; y < rows; ++y) {
        // Output rows run top-down: with 3 bottom-up rows, output row 0 comes from file row 2.
        const std::int64_t fileRow = info.TopDown() ? y : rows - 1 - y;
        const std::int64_t at = fileRow * info.stride;
        std::uint32_t* dst = out.pixels.data() + y * width;
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t rgb = 0;
            switch (info.bitCount) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by
                    // 5.
                    rgb = colorAt((std::uint8_t(px[at + x / 8]) >> (7 - x % 8)) & 1);
                    break;
                case 4:
                    rgb = colorAt((std::uint8_t(px[at + x / 2]) >> (x % 2 ? 0 : 4)) & 0xF);
                    break;
                case 8:
                    rgb = colorAt(std::uint8_t(px[at + x]));
                    break;
                case 24: {
                    const std::int64_t p = at + x * 3;
                    // The file stores blue, green, red, which read low byte first is already
                    // 0xRRGGBB.
                    rgb = std::uint32_t(std::uint8_t(px[p])) |
                          std::uint32_t(std::uint8_t(px[p + 1])) << 8 |
                          std::uint32_t(std::uint8_t(px[p + 2])) << 16;
                    break;
                }
                case 16:
                case 32: {
                    // Both depths go through the masks, set either from the file or by Parse's
                    // defaults.
                    const std::uint32_t v =
                        info.bitCount == 16 ? U16(px, at + x * 2) : U32(px, at + x * 4);
                    rgb = red.Of(v) << 16 | green.Of(v) << 8 | blue.Of(v);
                    break;
                }
            }
            // The alpha byte is forced to opaque; whatever a 32-bit pixel holds outside its masks
            // is dropped.
            dst[x] = 0xFF000000u | rgb;
        }
    }
    return out;
}

}  // namespace platform::bmp
