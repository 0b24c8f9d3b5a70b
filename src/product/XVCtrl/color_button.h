#pragma once
// A flat push button in its own face and caption colours with a raised frame; the pressed look
// sinks the frame and moves the caption one pixel right and down; the focused one shows the focus
// mark. UI thread only.

#include <QPushButton>
#include <cstdint>

class CColorButton : public QPushButton {
public:
    explicit CColorButton(QWidget* parent = nullptr);
    ~CColorButton() override;

    // Store the colour; the next paint shows it.
    void SetBkColor(std::uint32_t colorRef);
    void SetTextColor(std::uint32_t colorRef);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_back, m_text;
};
