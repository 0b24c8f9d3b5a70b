#pragma once
// A push button drawn in its own text and background colours, with a raised frame that sinks
// when pressed, and the focus mark while it has the focus. Threads: the UI thread.

#include <QColor>
#include <QPainter>
#include <QPushButton>
#include <QRect>

// What a button's drawing gets: where to draw, in which state.
struct DrawItemRecord {
    QPainter* dc = nullptr;
    QRect rcItem;
    unsigned itemState = 0;
};
inline constexpr unsigned ODS_SELECTED = 0x0001;
inline constexpr unsigned ODS_DISABLED = 0x0004;
inline constexpr unsigned ODS_FOCUS = 0x0010;

class CColorButton : public QPushButton {
public:
    explicit CColorButton(QWidget* parent = nullptr);

    // Take effect at the next repaint.
    void SetTextColor(const QColor& colour) { m_TextColor = colour; }
    void SetBkColor(const QColor& colour) { m_BkColor = colour; }
    QColor TextColor() const { return m_TextColor; }
    QColor BkColor() const { return m_BkColor; }

    virtual void DrawItem(const DrawItemRecord& record);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_TextColor{0, 0, 0};
    QColor m_BkColor{255, 255, 255};
};
