/*
 * Draws a push button from a picture chosen by its state, or from a gradient when there is none,
 * with a caption over it. The setters store values that paintEvent reads. A click in switch mode
 * flips m_checked, which selects the second half of m_images and, if one is set, the second
 * caption. This flag is separate from QAbstractButton's checked state, so isChecked() does not
 * follow it.
 */
#include "grad_button_ex.h"

#include <QLinearGradient>
#include <QPainter>

#include "color_ref.h"
#include "focus_mark.h"
#include "product_bitmaps.h"

CGradButtonEx::CGradButtonEx(QWidget* parent)
    : QPushButton(parent), m_back(Qt::white), m_text(Qt::black) {
    // Makes Qt repaint when the mouse enters or leaves, so that the underMouse() test in
    // paintEvent shows at once.
    setAttribute(Qt::WA_Hover);
    // Connected first, so the flip is done before any handler the owner connects.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_switch) return;
        m_checked = !m_checked;
        update();
    });
}

CGradButtonEx::~CGradButtonEx() = default;

void CGradButtonEx::SetBkColor(std::uint32_t colorRef) {
    m_back = FromColorRef(colorRef);
    update();
}

void CGradButtonEx::SetTextDrawColor(std::uint32_t colorRef) {
    m_text = FromColorRef(colorRef);
    update();
}

void CGradButtonEx::SetTextRect(const QRect& rect) {
    m_textRect = rect;
    update();
}

void CGradButtonEx::SetShadowMode(int mode) {
    m_shadow = mode != 0;
    update();
}

void CGradButtonEx::FontSetting(const QString& face, int size, int bold) {
    QFont f(face);
    // QFont refuses pixel sizes below 1, so 0 keeps the default size.
    if (size > 0) f.setPixelSize(size);
    f.setBold(bold != 0);
    setFont(f);
    update();
}

void CGradButtonEx::SetImage(int normal, int hot, int pressed, int disabled, int checkedNormal,
                             int checkedHot, int checkedPressed, int checkedDisabled, int stretch) {
    m_images = {normal,        hot,        pressed,        disabled,
                checkedNormal, checkedHot, checkedPressed, checkedDisabled};
    m_stretch = stretch != 0;
    update();
}

void CGradButtonEx::SetIsSwitchButton(int on) {
    m_switch = on != 0;
}

void CGradButtonEx::SetSwitchButtonSecondText(const QString& text) {
    m_secondText = text;
    update();
}

void CGradButtonEx::SetCheck(int checked) {
    m_checked = checked != 0;
    update();
}

void CGradButtonEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Slots 0 to 3 are the unchecked pictures and 4 to 7 the checked ones: checked and pressed is
    // 4 + 2 = 6.
    const int base = m_checked ? 4 : 0;
    int state = 0;
    if (!isEnabled()) {
        state = 3;
    } else if (isDown()) {
        state = 2;
    } else if (underMouse()) {
        state = 1;
    }
    int id = m_images[std::size_t(base + state)];
    // The fallback stays within its half: an empty slot 6 takes slot 4, never slot 0. If slot 4 is
    // empty too, the number stays 0 and the gradient below is drawn.
    if (id == 0) id = m_images[std::size_t(base)];
    const QImage img = ProductBitmap(id);
    if (img.isNull()) {
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, m_back.lighter(108));
        g.setColorAt(1, isDown() ? m_back.darker(125) : m_back.darker(108));
        p.fillRect(rect(), g);
    } else {
        // Shows around a centred picture that is smaller than the button.
        p.fillRect(rect(), m_back);
        if (m_stretch) {
            p.drawImage(rect(), img);
        } else {
            p.drawImage((width() - img.width()) / 2, (height() - img.height()) / 2, img);
        }
    }
    const QString caption =
        m_switch && m_checked && !m_secondText.isEmpty() ? m_secondText : text();
    if (!caption.isEmpty()) {
        const QRect r = m_textRect.isEmpty() ? rect() : m_textRect;
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        p.setFont(font());
        // The shadow goes first so that the caption covers it where they overlap.
        if (m_shadow) {
            p.setPen(QColor(0x80, 0x80, 0x80));
            p.drawText(r.translated(1, 1), flags, caption);
        }
        p.setPen(isEnabled() ? m_text : QColor(0x90, 0x90, 0x90));
        p.drawText(r, flags, caption);
    }
    if (hasFocus()) DrawFocusMark(p, rect());
}
