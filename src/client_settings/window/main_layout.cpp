/*
 * Computes each control's rectangle from the client size alone, anchoring controls to the left,
 * right or bottom edge by fixed offsets.
 */
#include "window/main_layout.h"

namespace xvui {

MainLayout LayoutFor(int w, int h) {
    MainLayout l;
    l.minimize = QRect(w - 180, 13, 35, 25);
    l.maximize = QRect(w - 120, 13, 35, 25);
    l.close = QRect(w - 60, 13, 35, 25);
    // Ends at x w - 10 and y h - 50, ten pixels above the bottom buttons at h - 40.
    l.pageArea = QRect(140, 150, w - 150, h - 200);
    for (int k = 0; k < 8; ++k) {
        l.functions[std::size_t(k)] = QRect(140 + 135 * k, 60, 130, 35);
        l.switches[std::size_t(k)] = QRect(w - 150, 100, 130, 35);
    }
    for (int k = 0; k < 6; ++k) l.categories[std::size_t(k)] = QRect(15, 60 + 110 * k, 115, 109);
    l.protectState = QRect(5, h - 75, 130, 35);
    l.otherFunctions = QRect(5, h - 40, 130, 35);
    l.selectState = QRect(w - 140, h - 40, 130, 35);
    return l;
}

}  // namespace xvui
