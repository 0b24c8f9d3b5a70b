/*
 * Writes and reads zip archives through minizip. A ZipWriter takes files one after another, each
 * copied in chunks from a descriptor into a deflated entry, and needs Close() at the end, as that
 * writes the directory by which readers find the entries and tells whether it worked. A ZipReader
 * walks that directory, filters entries by name and type, and inflates the rest into a folder
 * while counting the bytes against the limits. The writer keeps its first failure; the reader
 * reports through ExtractResult.
 */
#include "packages/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "trace.h"
#include "unique_fd.h"

namespace xvui {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr int kNameMax = 255;
constexpr unsigned long kUtf8NamesFlag = 1u << 11;
constexpr unsigned long kEncryptedFlag = 1u << 0;
constexpr unsigned long kUnixHost = 3;
// The high byte is the host, which IsRegularEntry gets back by >> 8: 3 << 8 | 20 is 0x314.
constexpr uLong kMadeOnUnix = (kUnixHost << 8) | 20;
constexpr unsigned long kDosDirectory = 0x10;

bool IsAscii(const QByteArray& bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// minizip takes the full year but, like struct tm, months from 0: a tm_year of 124 is passed on as
// 2024.
tm_zip ZipTime(time_t when) {
    struct tm local {};
    localtime_r(&when, &local);
    tm_zip t{};
    t.tm_sec = uInt(local.tm_sec);
    t.tm_min = uInt(local.tm_min);
    t.tm_hour = uInt(local.tm_hour);
    t.tm_mday = uInt(local.tm_mday);
    t.tm_mon = uInt(local.tm_mon);
    t.tm_year = uInt(local.tm_year + 1900);
    return t;
}

// Regular files only: a Unix entry of another type (link, folder, device) or a DOS folder is
// left out.
bool IsRegularEntry(const unz_file_info64& info) {
    if ((info.version >> 8) == kUnixHost) {
        // A Unix host keeps st_mode in the upper 16 bits. Type 0 means that no type was recorded,
        // and such an entry passes.
        const unsigned long type = (info.external_fa >> 16) & S_IFMT;
        if (type != 0 && type != S_IFREG) return false;
    }
    return (info.external_fa & kDosDirectory) == 0;
}

// An archive of nothing but its end record (22 bytes and its comment) with no entries: minizip
// looks for that record everywhere but at the very start of the file.
bool IsEmptyArchive(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22 || file.size() > 22 + 0xFFFF) {
        return false;
    }
    const QByteArray b = file.readAll();
    const auto u16 = [&b](int at) {
        return unsigned(static_cast<unsigned char>(b[at])) |
               unsigned(static_cast<unsigned char>(b[at + 1])) << 8;
    };
    // After the signature come disk numbers, entry counts and the directory's size and offset, all
    // required to be zero; the comment length must account for the rest, so a 27-byte file needs 5
    // at offset 20. The size test above keeps these offsets within the data.
    return b.startsWith(QByteArrayView("PK\x05\x06", 4)) && u16(4) == 0 && u16(6) == 0 &&
           u16(8) == 0 && u16(10) == 0 && b.mid(12, 8) == QByteArray(8, '\0') &&
           qsizetype(u16(20)) == b.size() - 22;
}

}  // namespace

bool IsPlainEntryName(const QByteArray& name) {
    if (name.isEmpty() || name.size() > kNameMax || name == "." || name == "..") return false;
    for (const char c : name) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    }
    return true;
}

ZipWriter::ZipWriter(const QString& path) : m_path(path) {
    // Fail reads errno, and minizip can fail without setting it; clearing it keeps an older error
    // from being reported.
    errno = 0;
    m_zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!m_zip) Fail(path);
}

ZipWriter::~ZipWriter() {
    if (m_zip) zipClose(m_zip, nullptr);
}

bool ZipWriter::AddFile(const QString& source, const QString& entryName) {
    if (!m_zip) return false;
    const platform::UniqueFd fd(
        ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid()) {
        Fail(source);
        return false;
    }
    return AddOpenFile(fd.Get(), entryName.toUtf8(), source);
}

// Reads from the descriptor's current position to its end and leaves closing it to the caller.
bool ZipWriter::AddOpenFile(int fd, const QByteArray& name, const QString& source) {
    if (!m_zip) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Fail(source);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        Fail(source, QStringLiteral("not a regular file"));
        return false;
    }

    // The mask 0644 below drops execute bits, among others: 0755 is stored as 0644, while 0600
    // stays.
    zip_fileinfo info{};
    info.tmz_date = ZipTime(st.st_mtime);
    // Made on Unix, so that tools take the name as the UTF-8 flag says and a regular file's
    // type and mode from the attributes.
    info.external_fa = uLong(S_IFREG | (st.st_mode & 0644)) << 16;
    // Sizes from 0xFFFFFFFF up need the zip64 form, and minizip must know before it writes the
    // entry's header.
    const int zip64 = st.st_size >= 0xFFFFFFFFLL ? 1 : 0;
    errno = 0;
    if (zipOpenNewFileInZip4_64(
            m_zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
            Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeOnUnix,
            IsAscii(name) || !name.isValidUtf8() ? 0 : kUtf8NamesFlag, zip64) != ZIP_OK) {
        Fail(m_path);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(kChunk);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(source);
            ok = false;
            break;
        }
        errno = 0;
        if (zipWriteInFileInZip(m_zip, buffer.data(), unsigned(n)) != ZIP_OK) {
            Fail(m_path);
            ok = false;
            break;
        }
    }
    // The entry is closed after a failed read or write as well, so that it does not stay open in
    // the archive; ok still carries the failure.
    errno = 0;
    if (zipCloseFileInZip(m_zip) != ZIP_OK) {
        Fail(m_path);
        return false;
    }
    return ok;
}

bool ZipWriter::Close() {
    if (!m_zip) return false;
    errno = 0;
    const int rc = zipClose(m_zip, nullptr);
    // Cleared even on failure, since zipClose frees the handle; the destructor would otherwise
    // close it twice.
    m_zip = nullptr;
    if (rc != ZIP_OK) Fail(m_path);
    return rc == ZIP_OK;
}

QString FileFailure(const QString& file, int error) {
    return file + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

void ZipWriter::Fail(const QString& file, const QString& reason) {
    // Copied first, as the string work below may change errno.
    const int error = errno;
    if (!m_error.isEmpty()) return;
    m_errorFile = file;
    if (!reason.isEmpty()) {
        m_error = file + QStringLiteral(": ") + reason;
    } else if (error != 0) {
        m_error = FileFailure(file, error);
    } else {
        // minizip may fail on a check of its own, with no system error behind it.
        m_error = file + QStringLiteral(": could not be written whole");
    }
}

ZipReader::ZipReader(const QString& path) {
    m_zip = unzOpen64(QFile::encodeName(path).constData());
    if (!m_zip) m_empty = IsEmptyArchive(path);
}

ZipReader::~ZipReader() {
    if (m_zip) unzClose(m_zip);
}

std::int64_t ZipReader::Count() const {
    unz_global_info64 global{};
    if (!m_zip || unzGetGlobalInfo64(m_zip, &global) != UNZ_OK) return 0;
    return std::int64_t(global.number_entry);
}

ExtractResult ZipReader::ExtractPlainEntries(int folderFd, const ExtractLimits& limits) {
    ExtractResult result;
    if (m_empty) result.complete = true;
    if (!m_zip) return result;
    const std::int64_t count = Count();
    if (count > limits.entries) {
        platform::Trace(QStringLiteral("zip: %1 entries, refused").arg(count));
        return result;
    }
    result.complete = true;
    std::int64_t total = 0;
    std::vector<char> buffer(kChunk);
    int rc = unzGoToFirstFile(m_zip);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(m_zip)) {
        unz_file_info64 info{};
        // The two spare bytes leave room for a terminator and show up longer names: 255 bytes pass
        // the length test below, 256 are skipped.
        char raw[kNameMax + 2] = {};
        if (unzGetCurrentFileInfo64(m_zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            result.complete = false;
            return result;
        }
        // Built by length and not up to the first zero, so that IsPlainEntryName sees a zero byte
        // inside the name.
        const QByteArray name(raw, qsizetype(std::min<uLong>(info.size_filename, sizeof raw)));
        if (info.size_filename >= sizeof raw - 1 || !IsPlainEntryName(name) ||
            !IsRegularEntry(info)) {
            // An entry left out does not spoil complete; one that should be taken and fails does.
            ++result.skipped;
            continue;
        }
        if ((info.flag & kEncryptedFlag) != 0 || unzOpenCurrentFile(m_zip) != UNZ_OK) {
            result.complete = false;
            continue;
        }
        const platform::UniqueFd out(::openat(folderFd, name.constData(),
                                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                              0666));
        bool ok = out.Valid();
        bool stop = false;
        std::int64_t size = 0;
        while (ok) {
            const int n = unzReadCurrentFile(m_zip, buffer.data(), unsigned(buffer.size()));
            if (n == 0) break;
            if (n < 0) {
                ok = false;
                break;
            }
            // Counts the inflated bytes, not the size the archive states, and tests before
            // writing: with the default limit an entry of exactly 67108864 bytes (64 << 20)
            // passes, and one more byte fails it. total includes entries that failed.
            size += n;
            total += n;
            if (total > limits.totalBytes) stop = true;
            if (size > limits.entryBytes || stop) {
                ok = false;
                break;
            }
            for (qsizetype done = 0; done < n;) {
                const ssize_t w = ::write(out.Get(), buffer.data() + done, std::size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    ok = false;
                    break;
                }
                done += w;
            }
        }
        // Closing checks the CRC once the whole entry was read.
        if (unzCloseCurrentFile(m_zip) != UNZ_OK) ok = false;
        if (ok) {
            ++result.written;
        } else {
            result.complete = false;
            // Removes the partial file; without a descriptor nothing was written, and whatever
            // bears the name is left alone.
            if (out.Valid()) ::unlinkat(folderFd, name.constData(), 0);
            platform::Trace(
                QStringLiteral("zip: entry %1 not extracted").arg(QString::fromUtf8(name)));
        }
        // Comes after the clean-up, so the entry that crossed the total limit is removed too;
        // complete is already false here.
        if (stop) return result;
    }
    // A central directory that breaks off counts as damage, not as its end.
    if (rc != UNZ_END_OF_LIST_OF_FILE) result.complete = false;
    return result;
}

}  // namespace xvui
