#pragma once
// The launcher's about box: a borderless window with the product logo, the installed release
// version and an OK button in the launcher's colours. Ends with OK or Esc.
//
// Threads: the UI thread.

#include <QDialog>
#include <QString>

#include "color_button.h"
#include "dib.h"

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    bool LogoLoaded() const { return m_bLogoLoaded; }
    QString ReleaseVersion() const { return m_szReleaseVersion; }
    CColorButton* OkButton() { return &m_btnOK; }

protected:
    // Logo, button colours and release version, once the window exists; -1 when it failed.
    int OnCreate();
    void paintEvent(QPaintEvent* event) override;

private:
    CColorButton m_btnOK;
    CDib m_logo;
    bool m_bLogoLoaded = false;
    QString m_szReleaseVersion;
};
