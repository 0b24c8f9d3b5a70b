#pragma once
// The protection-state choice: run, stop or (client mode only) end protection. Run and stop end
// the dialog with OK and the chosen state in m_nResult; end saves at once with protection
// stopped, hides the settings window and starts the switcher's close. UI thread only.

#include <QDialog>

#include "dib.h"

class CColorButton;
class CColorStatic;
class QRadioButton;

class CEndXVUIDlg : public QDialog {
public:
    // In the mode CheckRunInServer gives, or the one given.
    explicit CEndXVUIDlg(QWidget* parent = nullptr);
    CEndXVUIDlg(QWidget* parent, bool serverMode);
    ~CEndXVUIDlg() override;

    // The protection state: 1 running, 0 stopped. The caller sets it before showing the dialog.
    int m_nResult = 0;

    void accept() override;  // OnOK

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CColorButton* m_btnOK = nullptr;
    CColorButton* m_btnCancel = nullptr;
    CColorStatic* m_stCaption = nullptr;
    QRadioButton* m_radio[3] = {};
    CDib m_dib;
    bool m_bLoaded = false;
};
