/*
 * Builds a label's font from height, width, weight and face, and paints the text word-wrapped and
 * plain in place of QLabel's own drawing.
 */
#include "color_static.h"

#include <QPainter>
#include <algorithm>

CColorStatic::CColorStatic(QWidget* parent) : QLabel(parent) {}

CColorStatic::~CColorStatic() = default;

void CColorStatic::SetFont(int height, int width, int weight, const QString& face) {
    QFont f(face);
    if (height != 0) f.setPixelSize(std::abs(height));
    // An average width of half the height counts as unstretched: height 16 and width 8 give 8 *
    // 200 / 16 = 100 percent.
    if (width > 0 && height != 0) f.setStretch(std::clamp(width * 200 / std::abs(height), 1, 4000));
    // The weights share one scale: 400 regular, 700 bold; 0 means regular.
    f.setWeight(QFont::Weight(weight <= 0 ? 400 : std::clamp(weight, 100, 900)));
    setFont(f);
    update();
}

void CColorStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), int(alignment()) | Qt::TextWordWrap, text());
}
