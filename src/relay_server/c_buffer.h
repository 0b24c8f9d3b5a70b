#pragma once
// A growable byte buffer. Storage comes in whole memory pages and grows at least twice over, and
// bytes removed from the front only move the start, so that filling and draining a large buffer
// costs time linear in the bytes that pass through it. Its operations take no lock: the owner
// holds Lock() around them (the record's receive or send lock).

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

    // n below the capacity: nothing, 0. Otherwise storage of P*(n/P + 1) bytes, or twice the
    // capacity when that is more; the new capacity.
    uint32_t Reserve(uint32_t n);
    // No-shrink set or n below the length: nothing, 0. Otherwise storage of P*(n/P + 1) bytes.
    uint32_t Compact(uint32_t n);
    void Clear();
    // The byte at position, counted from the first byte held.
    uint8_t* GetData(uint32_t position = 0) { return m_data + m_start + position; }
    const uint8_t* GetData(uint32_t position = 0) const { return m_data + m_start + position; }
    // Appends n bytes; returns n, or 0 when the buffer would pass 4 GiB (nothing appended).
    uint32_t Append(const void* bytes, uint32_t n);
    // n above the capacity: nothing, 0. Otherwise removes min(n, length) bytes from the front;
    // the storage shrinks to one page when nothing is left, and to fit when a quarter of it
    // would hold what is left.
    uint32_t Discard(uint32_t n);
    // Discard, copying the removed bytes to destination first.
    uint32_t Take(void* destination, uint32_t n);

    static uint32_t PageSize();

private:
    static uint64_t Pages(uint64_t n);  // P*(n/P + 1)
    // New storage of `size` bytes; the held bytes move to its start. False when none is given.
    bool Reallocate(uint64_t size);

    std::mutex m_lock;
    uint8_t* m_data = nullptr;
    uint32_t m_start = 0;  // the first byte held
    std::atomic<uint32_t> m_length{0};
    uint32_t m_capacity = 0;
    bool m_noShrink = false;
};
