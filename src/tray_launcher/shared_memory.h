#pragma once
// A named shared block with its named mutex: creates or opens the block and
// closes it. "Mapped" means that the block is open for reading.
//
// Threads: one object belongs to one thread.

#include <QString>
#include <cstdint>

#include "shared_block.h"

class CSharedMemory {
public:
    CSharedMemory();
    ~CSharedMemory() = default;
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    // Names the block (its mutex is the name followed by "Mutex") and creates it.
    bool Open(const QString& name, uint32_t size,
              platform::SharedBlock::Unheld unheld = platform::SharedBlock::Unheld::kKeep);
    // Opens the mutex and the block of the current name, `size` bytes.
    bool Create(uint32_t size,
                platform::SharedBlock::Unheld unheld = platform::SharedBlock::Unheld::kKeep);

    bool IsMapped() const { return m_bMapped; }
    bool AlreadyExisted() const { return m_bExisted; }
    uint32_t Size() const { return m_dwSize; }
    const QString& Name() const { return m_strName; }
    const QString& MutexName() const { return m_strMutexName; }
    bool HasMutex() const { return m_mutex.Valid(); }

    platform::SharedBlock& Block() { return m_block; }
    // Not valid when no mutex could be made.
    platform::BlockMutex& Mutex() { return m_mutex; }

private:
    platform::SharedBlock m_block;
    uint32_t m_dwSize = 0;
    bool m_bMapped = false;
    bool m_bExisted = false;
    QString m_strMutexName;
    platform::BlockMutex m_mutex;
    QString m_strName;
};
