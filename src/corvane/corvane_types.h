#pragma once
// Result codes, class and interface ids of the IPC component, and the one error type its
// callers raise for a failed result.

#include <cstdint>
#include <exception>

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// {9EF65B94-EC0D-49F7-B46D-006B388EB03E}
inline constexpr Guid CLSID_Corvane = {
    0x9EF65B94, 0xEC0D, 0x49F7, {0xB4, 0x6D, 0x00, 0x6B, 0x38, 0x8E, 0xB0, 0x3E}};
// {5662252D-8897-491A-AE69-8D7C3E7E8397}
inline constexpr Guid IID_ICorvane = {
    0x5662252D, 0x8897, 0x491A, {0xAE, 0x69, 0x8D, 0x7C, 0x3E, 0x7E, 0x83, 0x97}};

// Raised where a call of the component failed; carries the failed result.
class CorvaneError : public std::exception {
public:
    explicit CorvaneError(HRESULT hr) noexcept;
    HRESULT Error() const noexcept { return m_hr; }
    const char* what() const noexcept override { return m_text; }

private:
    HRESULT m_hr;
    char m_text[48];
};
