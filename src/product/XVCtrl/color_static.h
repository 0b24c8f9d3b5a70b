#pragma once
// A caption text in a font of the caller's choice. UI thread only.

#include <QLabel>

class CColorStatic : public QLabel {
public:
    explicit CColorStatic(QWidget* parent = nullptr);
    ~CColorStatic() override;

    // Height in pixels, average width (0 = the face's own), weight 0 to 1000 (700 = bold), face.
    void SetFont(int height, int width, int weight, const QString& face);

protected:
    void paintEvent(QPaintEvent* event) override;
};
