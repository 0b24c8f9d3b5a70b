#pragma once
// Where the main settings window puts its controls for a client area of w x h pixels, and the
// numbers its controls and timers keep. Qt Core only; any thread.

#include <QRect>
#include <array>

namespace xvui {

// Control numbers.
inline constexpr int IDC_MINIMIZE = 3;
inline constexpr int IDC_MAXIMIZE = 4;
inline constexpr int IDC_CLOSE = 2;
inline constexpr int IDC_PAGE_AREA = 1000;
inline constexpr int IDC_FUNCTION_FIRST = 211;  // .. 218
inline constexpr int IDC_CATEGORY_FIRST = 17;   // .. 22
inline constexpr int IDC_SWITCH_FIRST = 220;    // 220, 222, .. 234
inline constexpr int IDC_OTHER_FUNCTIONS = 242;
inline constexpr int IDC_SELECT_STATE = 243;
inline constexpr int IDC_PROTECT_STATE = 10;

// Timer numbers.
inline constexpr int TIMER_START = 1;
inline constexpr int TIMER_CONNECT_WATCHDOG = 2;
inline constexpr int TIMER_SEND_PAGE_DATA = 3;
inline constexpr int TIMER_CLOSE_AFTER_PUSH = 4;
inline constexpr int TIMER_MAXIMIZE = 49;

inline constexpr int kHeaderHeight = 50;  // the band that drags the window
// The rim whose drag resizes the window: the layout leaves it free of controls.
inline constexpr int kResizeBorder = 5;
inline constexpr int kMinTrackWidth = 1000;
inline constexpr int kMinTrackHeight = 760;

struct MainLayout {
    QRect minimize, maximize, close;
    QRect pageArea;
    std::array<QRect, 8> functions;
    std::array<QRect, 8> switches;  // all at one place: only one is visible
    std::array<QRect, 6> categories;
    QRect protectState, otherFunctions, selectState;
};

MainLayout LayoutFor(int w, int h);

// Bitmap numbers of the tab images (normal, selected, pressed) by image set.
inline constexpr int kTabImages[5][3] = {
    {130, 147, 135}, {133, 148, 134}, {131, 149, 132}, {156, 157, 155}, {160, 161, 159}};

}  // namespace xvui
