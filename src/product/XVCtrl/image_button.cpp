/*
 * Shows one picture per button state over a plain background. SetImage stores six bitmap numbers,
 * StateImage picks one from the button's present state, and paintEvent draws it stretched or
 * centred, with the focus mark on top.
 */
#include "image_button.h"

#include <QPainter>

#include "color_ref.h"
#include "focus_mark.h"
#include "product_bitmaps.h"

CImageButton::CImageButton(QWidget* parent) : QPushButton(parent), m_back(Qt::white) {
    // Has Qt repaint on mouse enter and leave, which the pictures chosen by underMouse() depend
    // on.
    setAttribute(Qt::WA_Hover);
}

CImageButton::~CImageButton() = default;

void CImageButton::SetBkColor(std::uint32_t colorRef) {
    m_back = FromColorRef(colorRef);
    update();
}

void CImageButton::SetImage(int normal, int hot, int pressed, int disabled, int checked,
                            int checkedHot, int stretch) {
    m_images = {normal, hot, pressed, disabled, checked, checkedHot};
    m_stretch = stretch != 0;
    update();
}

QImage CImageButton::StateImage() const {
    // Slots follow the argument order of SetImage. The tests run by priority: disabled hides all
    // other states, and pressed hides checked. With only normal and checked set, checked under the
    // mouse goes from slot 5 to 4 and stops there.
    int slot = 0;
    if (!isEnabled()) {
        slot = 3;
    } else if (isDown()) {
        slot = 2;
    } else if (isChecked()) {
        slot = underMouse() ? 5 : 4;
    } else if (underMouse()) {
        slot = 1;
    }
    // An empty slot takes the one it falls back to, down to the normal picture.
    static constexpr int fallback[6] = {0, 0, 1, 0, 0, 4};
    while (slot != 0 && m_images[std::size_t(slot)] == 0) slot = fallback[slot];
    return ProductBitmap(m_images[std::size_t(slot)]);
}

void CImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_back);
    const QImage img = StateImage();
    if (m_stretch) {
        p.drawImage(rect(), img);  // a null picture draws nothing
    } else if (!img.isNull()) {
        p.drawImage((width() - img.width()) / 2, (height() - img.height()) / 2, img);
    }
    if (hasFocus()) DrawFocusMark(p, rect());
}
