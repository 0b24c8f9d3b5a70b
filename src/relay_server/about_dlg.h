/*
 * Shows a small fixed-size dialog that OK closes through accept().
 */
#pragma once
// "About IOCP_Server".

#include <QDialog>

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent);
};
