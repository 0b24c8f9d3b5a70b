#pragma once
// A named block of memory shared between processes of this user, with its named mutex.
//
// The block is the file SessionFileName(name) in the session folder, read with pread (never
// through a mapping: another process may shorten the file at any time, and a mapped page past
// its end would fault); its mutex is an exclusive flock on a second file of that folder. A program
// outside this system takes part by locking the same file with flock(LOCK_EX) and writing the block
// while it holds the lock. The kernel drops a dead holder's lock, and every wait here has a limit.
//
// Threads: each object belongs to the thread that uses it; different objects (also of the same
// name) may be used on different threads and in different processes.

#include <QString>
#include <cstddef>

#include "unique_fd.h"

namespace platform {

// The mutex of a shared block.
class BlockMutex {
public:
    BlockMutex() = default;
    ~BlockMutex() { Unlock(); }
    BlockMutex(const BlockMutex&) = delete;
    BlockMutex& operator=(const BlockMutex&) = delete;

    // Opens (creating when missing) the lock file of `name`; false when it cannot be made or is
    // not a private regular file of this user.
    bool Open(const QString& name);
    bool Valid() const { return m_fd.Valid(); }
    void Close();

    // Waits at most timeoutMs for the lock; false on time-out or error (and when not open).
    bool Lock(int timeoutMs);
    void Unlock();

private:
    UniqueFd m_fd;
    bool m_locked = false;
};

// The file of a shared block.
class SharedBlock {
public:
    SharedBlock() = default;
    ~SharedBlock() { Close(); }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    // What Open does with the content of a block that no other process holds.
    enum class Unheld {
        kKeep,
        kZero,  // left by programs that have ended: its first `size` bytes become zeros
    };

    // Opens the block file of `name`, creating it zero-filled with `size` bytes when it is
    // missing or empty; its first `size` bytes are the block. Refused (false, not open): no
    // private session folder; a symbolic link or anything but a regular file; a file owned by
    // another user or writable by group or others; a file shorter than `size`.
    // Without a usable holders' lock an opener cannot tell, and keeps the content.
    bool Open(const QString& name, std::size_t size, Unheld unheld = Unheld::kKeep);
    void Close();

    bool IsOpen() const { return m_fd.Valid(); }
    // True when the block file was there already (made by another process or an earlier run).
    bool Existed() const { return m_existed; }
    std::size_t Size() const { return m_size; }

    // Copies the block's Size() bytes to out; false, out untouched, when not open or when the
    // file is shorter than Size() now.
    bool CopyTo(void* out) const;

private:
    void JoinHolders(const QString& name, Unheld unheld);

    UniqueFd m_fd;
    UniqueFd m_holders;
    std::size_t m_size = 0;
    bool m_existed = false;
};

}  // namespace platform
