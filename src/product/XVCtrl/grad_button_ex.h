#pragma once
// A push button with a gradient face or state pictures and a caption of its own font and colour.
// In switch mode a click flips its checked state before the click's handlers run, and the
// checked state shows the second caption. The focused one shows the focus mark. UI thread only.

#include <QPushButton>
#include <array>
#include <cstdint>

class CGradButtonEx : public QPushButton {
public:
    explicit CGradButtonEx(QWidget* parent = nullptr);
    ~CGradButtonEx() override;

    void SetBkColor(std::uint32_t colorRef);
    void SetTextDrawColor(std::uint32_t colorRef);
    // Where the caption is drawn, in button coordinates; an empty rectangle means the whole
    // button.
    void SetTextRect(const QRect& rect);
    QRect TextRect() const { return m_textRect.isEmpty() ? rect() : m_textRect; }
    // Non-zero draws a grey shadow one pixel right and below the caption.
    void SetShadowMode(int mode);
    // Caption font: face, height in pixels, bold when non-zero.
    void FontSetting(const QString& face, int size, int bold);
    // Bitmap numbers: unchecked normal, under the mouse, pressed, disabled, then the same four
    // checked. 0 takes the unchecked (or checked) normal picture; without any picture the face
    // is a gradient of the background colour. stretch non-zero fits the picture to the button;
    // 0 centres it.
    void SetImage(int normal, int hot, int pressed, int disabled, int checkedNormal, int checkedHot,
                  int checkedPressed, int checkedDisabled, int stretch);
    void SetIsSwitchButton(int on);
    void SetSwitchButtonSecondText(const QString& text);
    // The checked look (0 or 1).
    void SetCheck(int checked);
    int GetCheck() const { return m_checked ? 1 : 0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_back, m_text;
    QRect m_textRect;
    bool m_shadow = false;
    std::array<int, 8> m_images{};
    bool m_stretch = false;
    bool m_switch = false;
    bool m_checked = false;
    QString m_secondText;
};
