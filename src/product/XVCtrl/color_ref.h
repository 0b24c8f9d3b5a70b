#pragma once
// Colours as the callers pass them: 0x00BBGGRR (red in the low byte).

#include <QColor>
#include <cstdint>

QColor FromColorRef(std::uint32_t colorRef);
