#pragma once
// A device-independent bitmap read from a BMP file and drawn 1:1. Files go through the bounded
// BMP reader (bmp_reader.h: 1/4/8/16/24/32 bits, uncompressed, bit fields or run-length
// encoded, core or info headers, at most 256 colours) and are at most 64 MiB. Whatever the file,
// the image is held with a 40-byte header and uncompressed bottom-up or top-down rows. Writing
// and palette mapping work on 8-bit images only.
//
// Threads: one object belongs to one thread.

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <memory>

class CDib {
public:
    // The header block: a 40-byte BITMAPINFOHEADER and room for 256 colour entries (blue,
    // green, red, unused). Bit-field images keep their three masks in the first three entries.
    static constexpr int kHeaderSize = 40;
    static constexpr int kMaxColors = 256;
    static constexpr int kHeaderBlockSize = kHeaderSize + kMaxColors * 4;

    CDib();
    virtual ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Reads a BMP file from `path`; false when it cannot be opened or read.
    bool LoadFile(const QString& path);
    // Reads a BMP file starting at the device's position (a random-access device). On failure
    // the held image stays as it was.
    virtual bool Read(QIODevice& file);
    // Writes the held 8-bit image as a BMP file with a 256-entry colour table.
    virtual bool Write(QIODevice& file) const;
    void Serialize(QIODevice& file, bool loading);
    // Draws the image 1:1 with its top-left corner at (x, y) and remembers where; a null painter
    // draws nothing. False without an image.
    virtual bool Draw(QPainter* dc, int x, int y);
    // Bytes per row of an 8-bit image: the width rounded up to a multiple of 4.
    virtual int64_t GetStride() const;
    virtual int GetWidth() const;
    // Negative for a top-down image.
    virtual int GetHeight() const;
    // Maps the 8-bit image onto `palette` (up to 256 colours; the nearest colour for each
    // entry) and takes the palette as its colour table.
    virtual bool MapToPalette(const QList<QRgb>* palette);

    // Colour entries that follow a BITMAPINFOHEADER: its colours-used field, else 2, 16 or 256
    // for 1, 4 or 8 bits per pixel, else 0.
    static uint32_t GetColorCount(const unsigned char* header);

    bool IsLoaded() const { return m_pBMI != nullptr; }
    const unsigned char* HeaderBlock() const { return m_pBMI.get(); }
    const unsigned char* Pixels() const { return m_pBits.get(); }
    int BitCount() const { return m_nBitCount; }
    uint32_t PixelBytes() const { return m_dwSizeImage; }
    QRect DrawnRect() const { return m_rcDraw; }
    // The image as Draw shows it; a null image without one (or when too large to convert).
    QImage ToImage() const;

private:
    bool IsWholeEightBitImage() const;
    // The held image as a BMP file: the whole header block, then `pixelBytes` of pixels.
    QByteArray FileBytes(int64_t pixelBytes) const;

    std::unique_ptr<unsigned char[]> m_pBMI;
    std::unique_ptr<unsigned char[]> m_pBits;
    QRect m_rcDraw;
    int m_nBitCount = 0;
    uint32_t m_dwSizeImage = 0;
};
