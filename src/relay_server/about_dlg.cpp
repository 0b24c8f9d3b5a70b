#include "about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "dialog_units.h"
#include "relay_icon.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("aboutDialog");
    setWindowTitle("About IOCP_Server");
    setFixedSize(DialogSize(this, 235, 55));
    // The program's icon at its big size, its top left corner at its place, as an icon control
    // takes the size of its icon.
    auto* icon = new QLabel(this);
    icon->setPixmap(RelayIcon().pixmap(32));
    icon->setGeometry(QRect(DialogRect(this, 11, 17, 0, 0).topLeft(), QSize(32, 32)));
    auto* text = new QLabel("IOCP_Server Version 1.0", this);
    PlaceInDialogUnits(text, 40, 10, 119, 8);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    PlaceInDialogUnits(ok, 178, 7, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
