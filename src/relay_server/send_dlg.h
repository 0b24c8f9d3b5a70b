#pragma once
// Sends a typed text 100 times, about 10 ms apart, to one client by name or key; stays open.

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

class CSendDlg : public QDialog {
public:
    explicit CSendDlg(QWidget* parent);
    void OnClickedSend();

    static constexpr int kRepeat = 100;
    static constexpr int kPauseMs = 10;

private:
    QLineEdit* m_address;  // its value is not used
    QLineEdit* m_target;
    QPlainTextEdit* m_data;
};
