#pragma once
// A growable byte buffer that grows and shrinks in whole memory pages. Its operations take no
// lock: the owner holds Lock() around them (the record's receive or send lock).

#include <atomic>
#include <cstdint>
#include <mutex>

class CBuffer {
public:
    CBuffer();
    virtual ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    std::mutex& Lock() { return m_lock; }

    uint32_t GetCapacity() const { return m_capacity; }
    // Safe to read without the lock for display and traces.
    uint32_t GetLength() const { return m_length.load(std::memory_order_relaxed); }

    // n below the capacity: nothing, 0. Otherwise storage of P*(n/P + 1) bytes; the new capacity.
    uint32_t Reserve(uint32_t n);
    // No-shrink set or n below the length: nothing, 0. Otherwise storage of P*(n/P + 1) bytes.
    uint32_t Compact(uint32_t n);
    void Clear();
    uint8_t* GetData(uint32_t position = 0) { return m_data + position; }
    const uint8_t* GetData(uint32_t position = 0) const { return m_data + position; }
    // Appends n bytes; returns n, or 0 when the buffer would pass 4 GiB (nothing appended).
    uint32_t Append(const void* bytes, uint32_t n);
    // n above the capacity: nothing, 0. Otherwise removes min(n, length) bytes from the front.
    uint32_t Discard(uint32_t n);
    // Discard, copying the removed bytes to destination first.
    uint32_t Take(void* destination, uint32_t n);

    static uint32_t PageSize();

private:
    uint32_t Resize(uint32_t n);

    std::mutex m_lock;
    uint8_t* m_data = nullptr;
    std::atomic<uint32_t> m_length{0};
    uint32_t m_capacity = 0;
    bool m_noShrink = false;
};
