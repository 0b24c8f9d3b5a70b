#include "vx_msg.h"

#include <QtEndian>

#include "trace.h"

uint32_t UpdateStatusBlock::Status() const {
    return qFromLittleEndian<uint32_t>(bytes.data() + kUpdateStatusOffset);
}

bool VXMsg::Open(const QString& name) {
    // Opened at the launcher's start: a status that no running program holds is an earlier
    // run's, and would start the console as if an update had just finished.
    m_sharedMemory.Open(name, kUpdateStatusBlockSize, platform::SharedBlock::Unheld::kZero);
    return true;
}

bool VXMsg::Read(UpdateStatusBlock& record) {
    if (!m_sharedMemory.IsMapped()) return false;
    platform::BlockMutex& mutex = m_sharedMemory.Mutex();
    const bool withMutex = mutex.Valid();
    if (withMutex && !mutex.Lock(kUpdateLockWaitMs)) {
        platform::Trace(QStringLiteral("update status: the block's lock was not free in time"));
        return false;
    }
    static_assert(sizeof record.bytes >= kUpdateStatusBlockSize);
    const bool copied = m_sharedMemory.Block().CopyTo(record.bytes.data());
    if (withMutex) mutex.Unlock();
    return copied;
}
