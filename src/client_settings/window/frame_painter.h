#pragma once
// The painted parts of the main settings window: a one-pixel grey frame, the blue header band
// (y 1 to 49) with the title, white below with the separator lines and the caption beside the
// visible switch. Window code (Qt Gui); the UI thread.

#include <QString>
#include <cstdint>

class QPainter;

namespace xvui {

inline constexpr std::uint32_t kHeaderBlue = 0xE38500;
inline constexpr std::uint32_t kFrameGrey = 0x808080;
inline constexpr std::uint32_t kSeparatorGrey = 0xC8C8C8;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

// Frame, header band and white area of a client area of w x h.
void PaintBackground(QPainter& painter, int w, int h);

// The whole frame: the background, the line between the tabs and the rest, the line under the
// function row, one line between each two of the `buttons` function buttons, the title and the
// switch caption.
void PaintFrame(QPainter& painter, int w, int h, int buttons, const QString& title,
                const QString& switchCaption);

}  // namespace xvui
