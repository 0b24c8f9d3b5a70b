/*
 * Opens a named shared block together with its mutex: Open derives both names and leaves the rest
 * to Create, which, called alone, reuses the names already held.
 */
#include "shared_memory.h"

CSharedMemory::CSharedMemory()
    : m_strMutexName(QStringLiteral("SharedMemoryMutex")),
      m_strName(QStringLiteral("SharedMemory")) {}

bool CSharedMemory::Open(const QString& name, uint32_t size, platform::SharedBlock::Unheld unheld) {
    m_strName = name;
    m_bExisted = false;
    m_strMutexName = name + QStringLiteral("Mutex");
    return Create(size, unheld);
}

bool CSharedMemory::Create(uint32_t size, platform::SharedBlock::Unheld unheld) {
    // Without a mutex the block is still used; readers then copy without the lock.
    m_mutex.Open(m_strMutexName);
    m_dwSize = size;
    m_bMapped = false;
    if (!m_block.Open(m_strName, size, unheld)) {
        // Create may follow an earlier success, whose answer must not outlive this failure.
        m_bExisted = false;
        return false;
    }
    m_bExisted = m_block.Existed();
    m_bMapped = true;
    return true;
}
