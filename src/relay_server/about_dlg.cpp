#include "about_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "dialog_units.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("aboutDialog");
    setWindowTitle("About IOCP_Server");
    setFixedSize(DialogSize(this, 235, 55));
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    PlaceInDialogUnits(icon, 11, 17, 20, 20);
    auto* text = new QLabel("IOCP_Server Version 1.0", this);
    PlaceInDialogUnits(text, 40, 10, 119, 8);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    PlaceInDialogUnits(ok, 178, 7, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
