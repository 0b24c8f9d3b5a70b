#pragma once
// The update-status block that the server's updater writes: "VXUPDATE_SERVER_CONSOLE_FILEUPDATE",
// 1024 bytes; the little-endian 32-bit word at byte 24 is the update status, and 2104 means that
// the update has finished. The launcher only reads it.
//
// Threads: one object belongs to one thread (the launcher's UI thread).

#include <QString>
#include <array>
#include <cstdint>

#include "shared_memory.h"

inline constexpr char16_t kUpdateStatusBlockName[] = u"VXUPDATE_SERVER_CONSOLE_FILEUPDATE";
inline constexpr uint32_t kUpdateStatusBlockSize = 1024;
inline constexpr uint32_t kUpdateStatusOffset = 24;
inline constexpr uint32_t kUpdateFinished = 2104;
// Longest wait for the updater's lock; a longer hold counts as "not finished".
inline constexpr int kUpdateLockWaitMs = 2000;

// The reader's record: 397 words, of which the block fills the first 1024 bytes.
struct UpdateStatusBlock {
    std::array<unsigned char, 397 * 4> bytes{};

    uint32_t Status() const;
};

class VXMsg {
public:
    VXMsg() = default;
    virtual ~VXMsg() = default;

    // Opens (creating when missing) the block `name` of 1024 bytes; always true: Read tells
    // whether the block could be opened. Called at the launcher's start: when no other program
    // holds the block, its content is left from an earlier run and is cleared to zeros.
    bool Open(const QString& name);
    // Copies the block into the record under the block's mutex, waiting for it at most
    // kUpdateLockWaitMs (without a mutex the copy is made without it). False, the record
    // untouched, when the block is not open, the wait ran out, or the file is shorter than the
    // block.
    bool Read(UpdateStatusBlock& record);

    const CSharedMemory& SharedMemory() const { return m_sharedMemory; }

private:
    CSharedMemory m_sharedMemory;
};
