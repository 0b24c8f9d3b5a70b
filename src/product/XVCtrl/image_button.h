#pragma once
// A push button drawn from pictures: one per state over a background colour, and the focus mark
// over them while it has the focus. UI thread only.

#include <QPushButton>
#include <array>
#include <cstdint>

class CImageButton : public QPushButton {
public:
    explicit CImageButton(QWidget* parent = nullptr);
    ~CImageButton() override;

    void SetBkColor(std::uint32_t colorRef);
    // Bitmap numbers for: normal, under the mouse, pressed, disabled, checked, checked under the
    // mouse. 0 takes the picture of the state before it (pressed falls back to under the mouse,
    // then to normal). stretch non-zero fits the picture to the button; 0 centres it.
    void SetImage(int normal, int hot, int pressed, int disabled, int checked, int checkedHot,
                  int stretch);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage StateImage() const;

    QColor m_back;
    std::array<int, 6> m_images{};
    bool m_stretch = false;
};
