#pragma once
// A bounded reader of BMP files: bytes in, a description of the header, colour table and pixel
// rows out, or a decoded pixel buffer. No file, no window inside, so that every program's
// bitmap class and the fuzzer share it. Every size is computed in 64 bits and checked against
// the bytes at hand before anything is read or allocated.
//
// Accepted: "BM"; a core header (12 bytes, with a colour table of 3-byte entries) or an info
// header of 40 bytes or a later form (52, 56, 108, 124); positive width, height neither 0 nor
// INT_MIN (negative = rows top-down); 1/4/8/16/24/32 bits per pixel (core: 1/4/8/24),
// uncompressed, bit fields (16 and 32 bits) or run-length encoded (RLE8 at 8 bits, RLE4 at 4
// bits, bottom-up only); at most 256 colour entries; colour table and every uncompressed pixel
// row inside the bytes. Run-length data is decoded into uncompressed rows; a run or a move past
// its row or the image, or data that ends early, ends the picture there (the rest stays index
// 0), as the system draws it.
//
// Pure functions: safe to call from any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::bmp {

inline constexpr int kFileHeaderBytes = 14;
inline constexpr int kInfoHeaderBytes = 40;
inline constexpr int kMaxColors = 256;
// Decoding refuses images of more pixels than this (256 MiB of 32-bit pixels).
inline constexpr std::int64_t kMaxDecodedPixels = std::int64_t(1) << 26;
inline constexpr int kCoreHeaderBytes = 12;
// Run-length images whose uncompressed rows would take more bytes than this are refused.
inline constexpr std::int64_t kMaxRunLengthRowBytes = std::int64_t(1) << 20;

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

struct BmpInfo {
    // A 40-byte info header for PixelRows(): the file's first 40 bytes of it as read; built
    // from a core header; for run-length data with compression 0 and the rows' size.
    QByteArray infoHeader;
    std::int32_t width = 0;
    std::int32_t height = 0;  // as stored: negative for top-down rows
    std::uint16_t bitCount = 0;
    std::uint32_t compression = kRgb;      // of PixelRows(): kRgb or kBitFields
    std::uint32_t fileCompression = kRgb;  // as the file has it (kRle8, kRle4 too)
    std::uint32_t colorsUsed = 0;          // the header's field
    std::vector<std::uint32_t> colors;     // colour table as 0x00RRGGBB, colorCount entries
    std::uint32_t masks[3] = {0, 0, 0};    // red, green, blue (16 and 32 bits)
    std::int64_t pixelOffset = 0;          // from the start of the file
    std::int64_t stride = 0;               // bytes per row, a multiple of 4
    std::int64_t pixelBytes = 0;           // stride x rows: what the rows need
    std::int64_t availablePixelBytes = 0;  // from the offset to the end of the bytes
    QByteArray decodedRows;                // the rows of run-length data, pixelBytes long

    int Rows() const { return height < 0 ? -height : height; }
    bool TopDown() const { return height < 0; }
    bool RunLength() const { return fileCompression == kRle8 || fileCompression == kRle4; }
    // The uncompressed pixel rows, pixelBytes long: in `file` (the bytes given to Parse), or
    // decoded from its run-length data.
    QByteArrayView PixelRows(QByteArrayView file) const {
        return RunLength() ? QByteArrayView(decodedRows) : file.sliced(pixelOffset, pixelBytes);
    }
};

// The number of colour entries a 40-byte header announces: its colours-used field when not 0,
// else 2, 16 or 256 for 1, 4 or 8 bits, else 0.
std::uint32_t ColorCount(std::uint16_t bitCount, std::uint32_t colorsUsed);

// Describes a BMP file held in bytes; nullopt (and a reason in *error) when it breaks a rule.
std::optional<BmpInfo> Parse(QByteArrayView bytes, QString* error = nullptr);

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xFFRRGGBB, rows top-down, width x height
};

// Parses and decodes into opaque 32-bit pixels. An index past the colour table reads as black.
std::optional<Decoded> Decode(QByteArrayView bytes, QString* error = nullptr);

}  // namespace platform::bmp
