#include "c_buffer.h"

#include <unistd.h>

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

CBuffer::~CBuffer() { std::free(m_data); }

uint32_t CBuffer::Resize(uint32_t n) {
    const uint64_t page = PageSize();
    const uint64_t size = page * (n / page + 1);
    if (size > std::numeric_limits<uint32_t>::max()) return 0;
    if (size != m_capacity || m_data == nullptr) {
        auto* fresh = static_cast<uint8_t*>(std::malloc(size));
        if (fresh == nullptr) return 0;
        const uint32_t length = GetLength();
        if (length > 0) std::memcpy(fresh, m_data, length);
        std::free(m_data);
        m_data = fresh;
        m_capacity = static_cast<uint32_t>(size);
    }
    return m_capacity;
}

uint32_t CBuffer::Reserve(uint32_t n) {
    if (n < m_capacity) return 0;
    return Resize(n);
}

uint32_t CBuffer::Compact(uint32_t n) {
    if (m_noShrink || n < GetLength()) return 0;
    return Resize(n);
}

void CBuffer::Clear() {
    std::free(m_data);
    m_data = nullptr;
    m_length.store(0, std::memory_order_relaxed);
    m_capacity = 0;
}

uint32_t CBuffer::Append(const void* bytes, uint32_t n) {
    const uint64_t wanted = uint64_t(GetLength()) + n;
    if (wanted + PageSize() > std::numeric_limits<uint32_t>::max()) return 0;
    if (Reserve(static_cast<uint32_t>(wanted)) == 0 && wanted >= m_capacity) return 0;
    if (n > 0) std::memcpy(m_data + GetLength(), bytes, n);
    m_length.store(static_cast<uint32_t>(wanted), std::memory_order_relaxed);
    return n;
}

uint32_t CBuffer::Discard(uint32_t n) { return Take(nullptr, n); }

uint32_t CBuffer::Take(void* destination, uint32_t n) {
    if (n > m_capacity) return 0;
    const uint32_t length = GetLength();
    const uint32_t removed = n < length ? n : length;
    if (destination != nullptr && removed > 0) std::memcpy(destination, m_data, removed);
    if (removed > 0 && removed < length) std::memmove(m_data, m_data + removed, length - removed);
    m_length.store(length - removed, std::memory_order_relaxed);
    Compact(length - removed);
    return removed;
}
