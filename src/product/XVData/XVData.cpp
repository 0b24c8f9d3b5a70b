#include "XVData.h"

#include <QFile>
#include <QSaveFile>
#include <cstring>
#include <memory>
#include <mutex>

#include "save_file.h"
#include "xv_data_format.h"

namespace {

struct OpenFile {
    QString path;
    int mode = 0;
    xvdata::Records records;
    std::int64_t size = 4;  // of the file the records make
    bool changed = false;
    std::unique_ptr<QSaveFile> out;  // OPEN_CREATE: made at the open, so a bad folder fails then
};

std::mutex g_lock;
std::unique_ptr<OpenFile> g_open;  // guarded by g_lock

std::optional<xvdata::Records> ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > xvdata::kMaxFileBytes) return std::nullopt;
    // As many bytes as the file holds, not the limit: a read allocates what it is asked for.
    const QByteArray bytes = f.read(f.size());
    if (!f.atEnd()) return std::nullopt;  // grew while read, or no regular file
    return xvdata::Parse(bytes);
}

}  // namespace

int OpenXVData(const QString& path, int mode) {
    std::lock_guard lock(g_lock);
    if (g_open || path.isEmpty()) return 0;
    auto file = std::make_unique<OpenFile>();
    file->path = path;
    file->mode = mode;
    switch (mode) {
        case OPEN_READ:
        case OPEN_READWRITE: {
            std::optional<xvdata::Records> records = ReadFile(path);
            if (!records) return 0;
            file->records = std::move(*records);
            file->size = xvdata::SerializedSize(file->records);
            break;
        }
        case OPEN_CREATE:
            file->out = std::make_unique<QSaveFile>(path);
            if (!file->out->open(QIODevice::WriteOnly)) return 0;
            file->changed = true;
            break;
        default:
            return 0;
    }
    g_open = std::move(file);
    return 1;
}

int GetXVData(int item, int index, int count, int size, void* buffer) {
    if (item < 0 || index < 0 || count != 1 || size < 0 || (size > 0 && buffer == nullptr)) {
        return 0;
    }
    std::lock_guard lock(g_lock);
    if (!g_open) return 0;
    const auto it = g_open->records.find(xvdata::Key{std::uint32_t(item), std::uint32_t(index)});
    if (it == g_open->records.end() || it->second.size() > size) return 0;
    const QByteArray& data = it->second;
    if (size == 0) return 1;
    std::memcpy(buffer, data.constData(), std::size_t(data.size()));
    std::memset(static_cast<char*>(buffer) + data.size(), 0, std::size_t(size - data.size()));
    return 1;
}

int SetXVData(int item, int index, int size, const void* data) {
    if (item < 0 || index < 0 || size < 0 || (size > 0 && data == nullptr)) return 0;
    std::lock_guard lock(g_lock);
    if (!g_open || g_open->mode == OPEN_READ) return 0;
    const xvdata::Key key{std::uint32_t(item), std::uint32_t(index)};
    const auto it = g_open->records.find(key);
    const std::int64_t old =
        it == g_open->records.end() ? 0 : xvdata::kRecordHeadBytes + it->second.size();
    const std::int64_t grown = g_open->size - old + xvdata::kRecordHeadBytes + size;
    if (grown > xvdata::kMaxFileBytes) return 0;
    g_open->records[key] = QByteArray(static_cast<const char*>(data), size);
    g_open->size = grown;
    g_open->changed = true;
    return 1;
}

int CloseXVData() {
    std::lock_guard lock(g_lock);
    if (!g_open) return 0;
    const std::unique_ptr<OpenFile> file = std::move(g_open);
    if (!file->changed) return 1;
    std::unique_ptr<QSaveFile> out = std::move(file->out);
    if (!out) {
        out = std::make_unique<QSaveFile>(file->path);
        if (!out->open(QIODevice::WriteOnly)) return 0;
    }
    const QByteArray bytes = xvdata::Serialize(file->records);
    if (out->write(bytes) != bytes.size()) {
        out->cancelWriting();
        return 0;
    }
    return platform::CommitSaveFile(*out) ? 1 : 0;
}
