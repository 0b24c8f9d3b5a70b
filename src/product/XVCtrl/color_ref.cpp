/*
 * Unpacks a colour number into a QColor, ignoring its top byte.
 */
#include "color_ref.h"

QColor FromColorRef(std::uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
