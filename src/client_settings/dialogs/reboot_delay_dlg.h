#pragma once
// The reboot wait-time dialog: a number of seconds from 1 to 15. Text without leading digits,
// 0 or less, or past 9999 brings the current value back, selected, without a message; 16 to
// 9999 bring the range message and keep the dialog open. UI thread only.

#include <QDialog>

#include "dib.h"

class CColorButton;
class CColorStatic;
class QLineEdit;

class CSetRebootDelayDlg : public QDialog {
public:
    // imageFolder (with its trailing '/') holds the logo "XVLogo_s.bmp".
    explicit CSetRebootDelayDlg(const QString& imageFolder, QWidget* parent = nullptr);
    ~CSetRebootDelayDlg() override;

    // The wait time in seconds; the caller sets it before showing the dialog.
    int m_nValue = 0;

    void accept() override;  // OnOK

protected:
    void showEvent(QShowEvent* event) override;  // OnInitDialog's value
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_edit = nullptr;
    CColorStatic* m_stCaption = nullptr;
    CColorButton* m_btnOK = nullptr;
    CColorButton* m_btnCancel = nullptr;
    CDib m_dib;
    bool m_bLoaded = false;
};
