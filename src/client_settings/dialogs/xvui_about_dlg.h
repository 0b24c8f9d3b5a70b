#pragma once
// The settings program's about box; also the splash shown while the catalogue and the pages
// load. It shows the logo "Image/XVLogo.bmp" of the program folder (the box takes the logo's
// size), the release version in client mode and a product line, white with a black rim.
// UI thread only.

#include <QBasicTimer>
#include <QDialog>

#include "dib.h"

class CColorButton;

class CAboutDlg : public QDialog {
public:
    // In the mode CheckRunInServer gives, or the one given.
    explicit CAboutDlg(QWidget* parent = nullptr);
    CAboutDlg(QWidget* parent, bool serverMode);
    ~CAboutDlg() override;

    // Shows the box without a modal loop: OK hidden, centred on the screen, painted at once;
    // it hides itself after 30 seconds.
    void ShowAsSplash();

    bool LogoLoaded() const { return m_bLoaded; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void DrawInfoRows(QPainter& painter, int dx, int dy);

    CColorButton* m_btnOK = nullptr;
    CDib m_dib;
    bool m_bLoaded = false;
    QString m_strVersion;
    bool m_serverMode = false;
    QBasicTimer m_timer1;
};
