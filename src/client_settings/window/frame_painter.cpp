/*
 * Paints the fixed parts of the window in layers, from the outside in. PaintFrame starts with
 * PaintBackground, adds the separator lines through Fill and draws both texts last, so later calls
 * cover earlier ones and their order matters.
 */
#include "window/frame_painter.h"

#include <QFont>
#include <QPainter>

#include "color_ref.h"

namespace xvui {

namespace {

// Rectangles as left, top, right, bottom with right and bottom excluded.
void Fill(QPainter& painter, int left, int top, int right, int bottom, std::uint32_t colorRef) {
    if (right <= left || bottom <= top) return;
    painter.fillRect(QRect(left, top, right - left, bottom - top), FromColorRef(colorRef));
}

QFont TitleFont() {
    QFont font;
    font.setFamilies({QString::fromUtf8("돋움"), QStringLiteral("Dotum"),
                      QStringLiteral("Noto Sans CJK KR"), QStringLiteral("NanumGothic")});
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

void PaintBackground(QPainter& painter, int w, int h) {
    Fill(painter, 0, 0, w, h, kFrameGrey);
    Fill(painter, 1, 1, w - 1, h - 1, kHeaderBlue);
    Fill(painter, 1, 50, w - 1, h - 1, kWhite);
}

void PaintFrame(QPainter& painter, int w, int h, int buttons, const QString& title,
                const QString& switchCaption) {
    PaintBackground(painter, w, h);
    Fill(painter, 135, 60, 136, h - 20, kSeparatorGrey);
    Fill(painter, 140, 140, w - 20, 142, kHeaderBlue);
    for (int k = 0; k <= buttons - 2; ++k) {
        // Button k covers x 140 + 135k to 269 + 135k, so this line stands in the five-pixel gap
        // before the next one. Three buttons give lines at x 271 and 406; none or one gives no
        // line.
        Fill(painter, 271 + 135 * k, 58, 272 + 135 * k, 97, kHeaderBlue);
    }
    painter.save();
    painter.setFont(TitleFont());
    painter.setPen(FromColorRef(kWhite));
    painter.drawText(QRect(0, 20, w, 30), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     title);
    painter.setPen(QColor(Qt::black));
    // The box ends at w - 151, directly left of the switches, which LayoutFor places at w - 150.
    painter.drawText(QRect(w - 250, 110, 99, 25),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, switchCaption);
    painter.restore();
}

}  // namespace xvui
