#include "dib.h"

#include <QFile>
#include <QPainter>
#include <cstring>

#include "bmp_reader.h"

namespace {

// Larger files are refused unread; no picture of the product comes near it.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

}  // namespace

CDib::CDib() = default;

CDib::~CDib() = default;

int CDib::LoadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return 0;
    // As many bytes as the file holds, not the limit: a read allocates what it is asked for.
    const QByteArray bytes = file.read(file.size());
    if (!file.atEnd()) return 0;  // grew while read, or no regular file
    const std::optional<platform::bmp::Decoded> decoded = platform::bmp::Decode(bytes);
    if (!decoded) return 0;
    QImage image(decoded->width, decoded->height, QImage::Format_RGB32);
    if (image.isNull()) return 0;
    for (int y = 0; y < decoded->height; ++y) {
        std::memcpy(image.scanLine(y),
                    decoded->pixels.data() + std::size_t(y) * std::size_t(decoded->width),
                    std::size_t(decoded->width) * 4);
    }
    m_image = std::move(image);
    return 1;
}

int CDib::DrawInSize(QPainter* dc, int x, int y, int width, int height) {
    if (dc == nullptr || m_image.isNull()) return 0;
    dc->drawImage(QRect(x, y, width, height), m_image);
    return 1;
}

int CDib::Draw(QPainter* dc, int x, int y) {
    if (dc == nullptr || m_image.isNull()) return 0;
    dc->drawImage(x, y, m_image);
    return 1;
}

int CDib::GetWidth() const {
    return m_image.width();
}

int CDib::GetHeight() const {
    return m_image.height();
}
