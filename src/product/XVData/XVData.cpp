/*
 * Holds one data file in memory between an open and a close. Opening parses the whole file, or
 * starts with no records for OPEN_CREATE; gets and sets then touch only the record map, and the
 * contents go to disk in one write at the close. Each public call holds the same mutex for its
 * full length, file access included, so a call from another thread waits while a load or save
 * runs.
 */
#include "XVData.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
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
QString g_lastError;               // guarded by g_lock

// Called with g_lock already held; std::mutex is not recursive, so locking here would deadlock.
// The 0 lets a caller return the failure in one statement. A refused get or set does not come
// through here and leaves the last error as it was.
int Fail(const QString& step, const QString& path, const QString& reason) {
    g_lastError = step + u' ' + path + QStringLiteral(": ") + reason;
    return 0;
}

// On failure sets g_lastError.
std::optional<xvdata::Records> ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Fail(QStringLiteral("open"), path, f.errorString());
        return std::nullopt;
    }
    if (f.size() > xvdata::kMaxFileBytes) {
        Fail(QStringLiteral("read"), path, QStringLiteral("larger than %1 bytes").arg(xvdata::kMaxFileBytes));
        return std::nullopt;
    }
    // As many bytes as the file holds, not the limit: a read allocates what it is asked for.
    const QByteArray bytes = f.read(f.size());
    if (!f.atEnd()) {  // grew while read, or no regular file
        Fail(QStringLiteral("read"), path,
             f.error() != QFileDevice::NoError ? f.errorString()
                                              : QStringLiteral("changed while it was read"));
        return std::nullopt;
    }
    QString error;
    std::optional<xvdata::Records> records = xvdata::Parse(bytes, &error);
    if (!records) Fail(QStringLiteral("read"), path, QStringLiteral("no data file: ") + error);
    return records;
}

}  // namespace

int OpenXVData(const QString& path, int mode) {
    std::lock_guard lock(g_lock);
    if (path.isEmpty()) return Fail(QStringLiteral("open"), path, QStringLiteral("no path"));
    if (g_open) {
        return Fail(QStringLiteral("open"), path,
                    QStringLiteral("another data file is open: ") + g_open->path);
    }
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
            if (!file->out->open(QIODevice::WriteOnly)) {
                return Fail(QStringLiteral("create"), path, file->out->errorString());
            }
            file->changed = true;
            break;
        default:
            return Fail(QStringLiteral("open"), path, QStringLiteral("unknown mode %1").arg(mode));
    }
    // Assigned only once every step has succeeded, so a failed open leaves nothing open.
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
    // A record longer than the buffer is refused, not cut: 8 bytes do not fit a size of 4, while 4
    // bytes in a size of 8 are followed by 4 zeros. With size 0 only an empty record gets past
    // here, and the early return keeps a null buffer away from memcpy.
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
    // Takes out the replaced record, head included, before adding the new one: a new file counts
    // 4, a first 4-byte record makes it 4 - 0 + 12 + 4 = 20, and replacing that with 10 bytes
    // makes it 20 - 16 + 12 + 10 = 26. The sum is 64-bit, so a large size cannot overflow it
    // before the limit check.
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
    // Emptied before any writing, so every way out below leaves no file open and a new open can
    // follow even a failed save.
    const std::unique_ptr<OpenFile> file = std::move(g_open);
    if (!file->changed) return 1;
    std::unique_ptr<QSaveFile> out = std::move(file->out);
    if (!out) {
        out = std::make_unique<QSaveFile>(file->path);
        if (!out->open(QIODevice::WriteOnly)) {
            return Fail(QStringLiteral("create"), file->path, out->errorString());
        }
    }
    const QByteArray bytes = xvdata::Serialize(file->records);
    // Cleared so that a value left by an earlier call is not reported as the reason for this
    // write.
    errno = 0;
    if (out->write(bytes) != bytes.size()) {
        const QString reason =
            errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : out->errorString();
        out->cancelWriting();
        return Fail(QStringLiteral("write"), file->path, reason);
    }
    QString reason;
    if (!platform::CommitSaveFile(*out, &reason)) {
        return Fail(QStringLiteral("write"), file->path, reason);
    }
    return 1;
}

QString XVDataLastError() {
    std::lock_guard lock(g_lock);
    return g_lastError;
}
