/*
 * Paints a push button whole, without the platform's style. The setters only store colours;
 * paintEvent reads them together with the button's down, enabled and focus state. The face is
 * filled first, then come one or two nested frames, the caption and the focus mark, each over what
 * was drawn before.
 */
#include "color_button.h"

#include <QPainter>

#include "color_ref.h"
#include "focus_mark.h"

namespace {

// A one-pixel frame: top and left in one colour, bottom and right in another.
void Frame(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    p.fillRect(r.left(), r.top(), r.width(), 1, topLeft);
    p.fillRect(r.left(), r.top(), 1, r.height(), topLeft);
    // Drawn after the top and left, so the top right and bottom left corner pixels take this
    // colour.
    p.fillRect(r.left(), r.bottom(), r.width(), 1, bottomRight);
    p.fillRect(r.right(), r.top(), 1, r.height(), bottomRight);
}

}  // namespace

CColorButton::CColorButton(QWidget* parent)
    : QPushButton(parent), m_back(Qt::white), m_text(Qt::black) {}

CColorButton::~CColorButton() = default;

void CColorButton::SetBkColor(std::uint32_t colorRef) {
    m_back = FromColorRef(colorRef);
}

void CColorButton::SetTextColor(std::uint32_t colorRef) {
    m_text = FromColorRef(colorRef);
}

void CColorButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, m_back);
    const QColor light(192, 192, 192);
    QColor text = m_text;
    if (isDown()) {
        Frame(p, r, Qt::black, Qt::black);
        r.adjust(1, 1, -1, -1);
        Frame(p, r, light, Qt::white);
        // Shifted once the frames are drawn, so only the caption moves; the focus mark uses rect()
        // and stays put.
        r.translate(1, 1);
    } else if (!isEnabled()) {
        Frame(p, r, Qt::black, Qt::black);
        text = light;
    } else {
        Frame(p, r, Qt::white, Qt::black);
        r.adjust(1, 1, -1, -1);
        Frame(p, r, light, Qt::black);
    }
    p.setPen(text);
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, this->text());
    if (hasFocus()) DrawFocusMark(p, rect());
}
