#pragma once
// A bitmap read from a BMP file and drawn 1:1 or scaled into a rectangle. UI thread only.

#include <QImage>
#include <QString>

class QPainter;

class CDib {
public:
    CDib();
    virtual ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Reads a BMP file (full path); non-zero when loaded. A file that cannot be read or breaks
    // the reader's rules gives 0 and leaves the held image as it was.
    int LoadFile(const QString& path);
    // Draws the image scaled into (x, y, width, height); 0 without an image or painter.
    int DrawInSize(QPainter* dc, int x, int y, int width, int height);
    // Draws the image 1:1 with its top left corner at (x, y); 0 without an image or painter.
    virtual int Draw(QPainter* dc, int x, int y);
    // The size in pixels; 0 without an image.
    virtual int GetWidth() const;
    virtual int GetHeight() const;

    const QImage& Image() const { return m_image; }

private:
    QImage m_image;
};
