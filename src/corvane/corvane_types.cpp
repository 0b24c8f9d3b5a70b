/*
 * Formats the message inside the exception, so what() needs no allocation.
 */
#include "corvane_types.h"

#include <cstdio>

CorvaneError::CorvaneError(HRESULT hr) noexcept : m_hr(hr) {
    std::snprintf(m_text, sizeof m_text, "IPC component error 0x%08X", static_cast<uint32_t>(hr));
}
