#include "send_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>

#include "dialog_units.h"
#include "main_frame.h"

namespace {

// The text as a Windows edit control holds it, which the agents expect: every line break is
// CR LF, however it was typed or pasted.
QString WithCrLf(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

}  // namespace

CSendDlg::CSendDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("sendDialog");
    setWindowTitle("Send");
    setFixedSize(DialogSize(this, 227, 154));
    const auto place = PlaceInDialogUnits;
    place(new QLabel("IP Client Address:", this), 4, 12, 56, 8);
    m_address = new QLineEdit(this);
    m_address->setObjectName("ipAddress");
    m_address->setInputMask("000.000.000.000;_");
    place(m_address, 70, 7, 101, 15);
    place(new QLabel("Sendto", this), 7, 30, 33, 12);
    m_target = new QLineEdit(this);
    m_target->setObjectName("sendTo");
    place(m_target, 70, 30, 103, 12);
    m_data = new QPlainTextEdit(this);
    m_data->setObjectName("data");
    // Enter starts a new line; Tab moves on to the next control, as in a dialog's other fields.
    m_data->setTabChangesFocus(true);
    place(m_data, 70, 51, 130, 68);
    place(new QLabel("Data:", this), 8, 100, 18, 8);
    auto* send = new QPushButton("Send", this);
    send->setObjectName("send");
    send->setDefault(true);
    place(send, 70, 133, 50, 14);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    place(cancel, 139, 133, 50, 14);
    connect(send, &QPushButton::clicked, this, [this] { OnClickedSend(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CSendDlg::OnClickedSend() {
    const QString target = m_target->text();
    const QString data = WithCrLf(m_data->toPlainText());
    for (int i = 0; i < kRepeat; ++i) {
        QThread::msleep(kPauseMs);
        if (g_pMainFrame) g_pMainFrame->Server().Send1(target, data);
    }
}
