#include "c_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

uint32_t CBuffer::PageSize() {
    static const uint32_t page = [] {
        long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<uint32_t>(p) : 4096u;
    }();
    return page;
}

CBuffer::CBuffer() = default;

CBuffer::~CBuffer() {
    std::free(m_data);
}

uint64_t CBuffer::Pages(uint64_t n) {
    const uint64_t page = PageSize();
    return page * (n / page + 1);
}

bool CBuffer::Reallocate(uint64_t size) {
    if (size > std::numeric_limits<uint32_t>::max()) return false;
    if (size == m_capacity && m_data != nullptr) {
        // Same size: only the held bytes move to the front.
        const uint32_t length = GetLength();
        if (m_start > 0 && length > 0) std::memmove(m_data, m_data + m_start, length);
        m_start = 0;
        return true;
    }
    auto* fresh = static_cast<uint8_t*>(std::malloc(size));
    if (fresh == nullptr) return false;
    const uint32_t length = GetLength();
    if (length > 0) std::memcpy(fresh, m_data + m_start, length);
    std::free(m_data);
    m_data = fresh;
    m_start = 0;
    m_capacity = static_cast<uint32_t>(size);
    return true;
}

uint32_t CBuffer::Reserve(uint32_t n) {
    if (n < m_capacity) return 0;
    // Growing at least twice over keeps the copies of a growing buffer linear in its size.
    // Near 4 GiB it grows only as far as the length can count.
    const uint64_t most = std::numeric_limits<uint32_t>::max() / PageSize() * PageSize();
    const uint64_t twice = std::min<uint64_t>(uint64_t(m_capacity) * 2, most);
    return Reallocate(std::max<uint64_t>(Pages(n), twice)) ? m_capacity : 0;
}

uint32_t CBuffer::Compact(uint32_t n) {
    if (m_noShrink || n < GetLength()) return 0;
    return Reallocate(Pages(n)) ? m_capacity : 0;
}

void CBuffer::Clear() {
    std::free(m_data);
    m_data = nullptr;
    m_start = 0;
    m_length.store(0, std::memory_order_relaxed);
    m_capacity = 0;
}

uint32_t CBuffer::Append(const void* bytes, uint32_t n) {
    const uint32_t length = GetLength();
    const uint64_t wanted = uint64_t(length) + n;
    if (wanted + PageSize() > std::numeric_limits<uint32_t>::max()) return 0;
    if (wanted >= m_capacity) {
        if (Reserve(static_cast<uint32_t>(wanted)) == 0) return 0;
    } else if (m_start + wanted > m_capacity) {
        // The bytes removed from the front pay for moving the rest: they move only when at
        // least as many were removed as are left; otherwise the storage grows.
        if (m_start >= length ? !Reallocate(m_capacity) : Reserve(m_capacity) == 0) return 0;
    }
    if (n > 0) std::memcpy(m_data + m_start + length, bytes, n);
    m_length.store(static_cast<uint32_t>(wanted), std::memory_order_relaxed);
    return n;
}

uint32_t CBuffer::Discard(uint32_t n) {
    return Take(nullptr, n);
}

uint32_t CBuffer::Take(void* destination, uint32_t n) {
    if (n > m_capacity || m_data == nullptr) return 0;
    const uint32_t length = GetLength();
    const uint32_t removed = n < length ? n : length;
    if (destination != nullptr && removed > 0) std::memcpy(destination, GetData(), removed);
    const uint32_t left = length - removed;
    m_start = left == 0 ? 0 : m_start + removed;
    m_length.store(left, std::memory_order_relaxed);
    // Shrinking only to a quarter keeps a buffer that is filled and drained in turn from
    // copying its bytes at every removal.
    if (left == 0 || Pages(left) * 4 <= m_capacity) Compact(left);
    return removed;
}
