#include "shared_block.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "session_folder.h"
#include "trace.h"

namespace platform {

namespace {

QString ErrorText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A file of the session folder, never through a link: O_NOFOLLOW refuses a link, O_NONBLOCK
// keeps a planted FIFO from blocking the open.
UniqueFd OpenInSessionFolder(const QString& file, bool* created) {
    const QString folder = OpenSessionFolder();
    if (folder.isEmpty()) return UniqueFd();
    const QByteArray path = QFile::encodeName(folder + u'/' + file);
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.constData(), kFlags | O_CREAT | O_EXCL, 0600);
    *created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.constData(), kFlags);
    if (fd < 0) {
        Trace(QStringLiteral("shared block file %1: %2").arg(file, ErrorText()));
        return UniqueFd();
    }
    return UniqueFd(fd);
}

// Only a regular file of this user that no one else may write is trusted.
bool IsPrivateFile(int fd, const QString& file, struct stat* st) {
    if (::fstat(fd, st) != 0) return false;
    if (!S_ISREG(st->st_mode) || st->st_uid != ::geteuid() || (st->st_mode & 022) != 0) {
        Trace(QStringLiteral("shared block file %1 refused: not a private file of this user")
                  .arg(file));
        return false;
    }
    return true;
}

}  // namespace

bool BlockMutex::Open(const QString& name) {
    Close();
    const QString file = SessionFileName(name);
    bool created = false;
    UniqueFd fd = OpenInSessionFolder(file, &created);
    struct stat st {};
    if (!fd.Valid() || !IsPrivateFile(fd.Get(), file, &st)) return false;
    m_fd = std::move(fd);
    return true;
}

void BlockMutex::Close() {
    Unlock();
    m_fd.Reset();
}

bool BlockMutex::Lock(int timeoutMs) {
    if (!m_fd.Valid()) return false;
    if (m_locked) return true;
    // flock has no time limit of its own: poll, with short naps that grow a little.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto nap = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            m_locked = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(nap, until - now));
        nap = std::min(nap * 2, std::chrono::milliseconds(20));
    }
}

void BlockMutex::Unlock() {
    if (!m_locked) return;
    ::flock(m_fd.Get(), LOCK_UN);
    m_locked = false;
}

bool SharedBlock::Open(const QString& name, std::size_t size, Unheld unheld) {
    Close();
    if (size == 0) return false;
    const QString file = SessionFileName(name);
    bool created = false;
    UniqueFd fd = OpenInSessionFolder(file, &created);
    struct stat st {};
    if (!fd.Valid() || !IsPrivateFile(fd.Get(), file, &st)) return false;
    m_existed = !created;
    // A new or empty file takes the block's size, zero-filled. Two processes doing this at
    // once set the same size.
    if (st.st_size == 0 && ::ftruncate(fd.Get(), off_t(size)) != 0) {
        Trace(QStringLiteral("shared block %1: cannot size (%2)").arg(file, ErrorText()));
        return false;
    }
    if (st.st_size != 0 && std::size_t(st.st_size) < size) {
        Trace(QStringLiteral("shared block %1 refused: %2 bytes, not %3")
                  .arg(file)
                  .arg(st.st_size)
                  .arg(size));
        return false;
    }
    m_fd = std::move(fd);
    m_size = size;
    JoinHolders(name, unheld);
    return true;
}

namespace {
// How long the start waits for an updater's write before it leaves the block as it is.
constexpr int kClearWaitMs = 2000;
}  // namespace

void SharedBlock::JoinHolders(const QString& name, Unheld unheld) {
    const QString file = SessionFileName(name + QStringLiteral("Holders"));
    bool created = false;
    UniqueFd fd = OpenInSessionFolder(file, &created);
    struct stat st {};
    if (!fd.Valid() || !IsPrivateFile(fd.Get(), file, &st)) return;
    // Alone when no other holder has its shared lock: the block's content is then left over.
    // An updater that writes the block holds its lock without being a holder: what it writes
    // then is no leftover, so the block is cleared only under that lock.
    BlockMutex writer;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && unheld == Unheld::kZero &&
        writer.Open(name + QStringLiteral("Mutex")) && writer.Lock(kClearWaitMs)) {
        const std::vector<char> zeros(m_size, '\0');
        std::size_t done = 0;
        while (done < m_size) {
            const ssize_t n = ::pwrite(m_fd.Get(), zeros.data() + done, m_size - done, off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                Trace(QStringLiteral("shared block %1: cannot clear (%2)")
                          .arg(SessionFileName(name), ErrorText()));
                break;
            }
            done += std::size_t(n);
        }
    }
    // Held shared for the object's life. Another opener holds it exclusively only for the
    // moment of its own check: wait for that, within a limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
            Trace(QStringLiteral("shared block %1: holders' lock not taken").arg(file));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_holders = std::move(fd);
}

void SharedBlock::Close() {
    m_size = 0;
    m_existed = false;
    m_fd.Reset();
    m_holders.Reset();
}

bool SharedBlock::CopyTo(void* out) const {
    if (!m_fd.Valid()) return false;
    // Read whole before out is touched: a file cut in between leaves out as it was.
    std::vector<char> bytes(m_size);
    std::size_t done = 0;
    while (done < m_size) {
        const ssize_t n = ::pread(m_fd.Get(), bytes.data() + done, m_size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Trace(QStringLiteral("shared block: file shorter than %1 bytes").arg(m_size));
            return false;
        }
        done += std::size_t(n);
    }
    std::memcpy(out, bytes.data(), m_size);
    return true;
}

}  // namespace platform
