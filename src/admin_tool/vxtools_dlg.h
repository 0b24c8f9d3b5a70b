#pragma once
// "PC-Vestra 관리 도구 모음": the administration tool's launcher, a logo over a list of tools.
// UI thread only.

#include <QDialog>

#include "dib.h"

class QComboBox;

class CVXToolsDlg : public QDialog {
public:
    explicit CVXToolsDlg(QWidget* parent = nullptr);

    // Whether the logo was loaded and is drawn.
    bool LogoLoaded() const { return m_bLogoLoaded; }

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void accept() override;  // "실행"

private:
    void OnInitDialog();
    void FillToolList();
    void LoadLogo();

    CDib m_logo;
    bool m_bLogoLoaded = false;
    QComboBox* m_toolList;
    bool m_initialised = false;
};
