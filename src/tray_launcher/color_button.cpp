/*
 * Translates the widget's Qt state into a record of state bits and paints the whole button from
 * that record, without the platform style. paintEvent builds the record and DrawItem does the
 * drawing, so a subclass can change the look by overriding DrawItem alone.
 */
#include "color_button.h"

#include "focus_mark.h"

namespace {

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kLightGrey(192, 192, 192);

// A one-pixel frame just inside r: top and left in one colour, bottom and right in the other.
void Draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    // The top and left strips stop one pixel short, which leaves the top-right and bottom-left
    // corners to the second colour. For a 10 by 5 rectangle at 0,0 the top strip covers x 0 to 8
    // and the right strip takes x 9.
    p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
}

}  // namespace

CColorButton::CColorButton(QWidget* parent) : QPushButton(parent) {}

void CColorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawItemRecord record;
    record.dc = &painter;
    record.rcItem = rect();
    if (isDown()) record.itemState |= ODS_SELECTED;
    if (!isEnabled()) record.itemState |= ODS_DISABLED;
    if (hasFocus()) record.itemState |= ODS_FOCUS;
    DrawItem(record);
}

void CColorButton::DrawItem(const DrawItemRecord& record) {
    QPainter& p = *record.dc;
    QRect r = record.rcItem;
    p.fillRect(r, m_BkColor);
    QColor text = m_TextColor;
    // Pressed is tested before disabled, so it wins when both bits are set.
    if (record.itemState & ODS_SELECTED) {
        Draw3dRect(p, r, kBlack, kBlack);
        r.adjust(1, 1, -1, -1);
        Draw3dRect(p, r, kLightGrey, kWhite);
        // The shift moves the centred caption one pixel right and down, which makes the button
        // look pushed in.
        r.translate(1, 1);
    } else if (record.itemState & ODS_DISABLED) {
        Draw3dRect(p, r, kBlack, kBlack);
        text = kLightGrey;
    } else {
        Draw3dRect(p, r, kWhite, kBlack);
        r.adjust(1, 1, -1, -1);
        Draw3dRect(p, r, kLightGrey, kBlack);
    }
    p.setPen(text);
    p.setBackgroundMode(Qt::TransparentMode);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, this->text());
    // A keyboard user must see which button Enter presses.
    if (record.itemState & ODS_FOCUS) DrawFocusMark(p, record.rcItem);
}
