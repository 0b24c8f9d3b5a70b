/*
 * Lets the user choose between running, stopping and ending protection, and carries out the last
 * of these itself. The constructor builds the controls over a logo that paintEvent scales to the
 * dialog's width. accept() turns the checked button into m_nResult for run and stop. For end it
 * works on the settings window through g_pMainDlg: it stores the stopped state, saves, hides both
 * windows and starts the switcher. That path finishes as rejected, so a caller sees Accepted only
 * for run and stop.
 */
#include "dialogs/end_xvui_dlg.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QThread>

#include "XVGCode.h"
#include "XVRes.h"
#include "color_button.h"
#include "color_ref.h"
#include "color_static.h"
#include "dialog_units.h"
#include "dialogs/dark_buttons.h"
#include "paths.h"
#include "storage/switcher.h"
#include "window/xvui_dlg.h"

CEndXVUIDlg::CEndXVUIDlg(QWidget* parent) : CEndXVUIDlg(parent, CheckRunInServer() != 0) {}

CEndXVUIDlg::CEndXVUIDlg(QWidget* parent, bool serverMode) : QDialog(parent) {
    setObjectName("CEndXVUIDlg");
    setWindowTitle(QString::fromUtf8("보호상태선택"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, FromColorRef(g_brushWhite));
    setPalette(palette);
    setFixedSize(DialogSize(this, 200, 150));

    // Without a settings window the image folder comes from GetFolderName_VXImage. If the bitmap
    // can't be loaded, the dialog still works and paintEvent draws nothing.
    m_bLoaded = m_dib.LoadFile(platform::paths::ResolveCaseInsensitive(
                    (g_pMainDlg ? g_pMainDlg->Folders().image : GetFolderName_VXImage()) +
                    QStringLiteral("XVLogo_s.bmp"))) != 0;

    m_stCaption = new CColorStatic(this);
    m_stCaption->setObjectName("caption");
    m_stCaption->setText(QString::fromUtf8("보호 상태를 선택해 주세요."));
    m_stCaption->SetFont(12, 0, 700, QString::fromUtf16(LoadStringDLLW(24042)));
    PlaceInDialogUnits(m_stCaption, 10, 40, 180, 12);

    const char* names[3] = {"run", "stop", "end"};
    const char* captions[3] = {"보호실행", "보호정지", "보호종료"};
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_radio[i] = new QRadioButton(QString::fromUtf8(captions[i]), this);
        m_radio[i]->setObjectName(names[i]);
        group->addButton(m_radio[i], i);
        // The buttons start at 20, 78 and 136 units; each is 52 wide, which leaves gaps of 6 and
        // ends the row at 188 of the dialog's 200.
        PlaceInDialogUnits(m_radio[i], 20 + 58 * i, 56, 52, 12);
    }
    // The choice starts at run, whatever the current state.
    m_radio[0]->setChecked(true);
    // Hidden rather than left out, so accept() can index the array in either mode.
    if (serverMode) m_radio[2]->hide();

    auto* note = new QLabel(QString::fromUtf8("설정한 환경설정에 따라 컴퓨터를 보호하기 위해서는 "
                                              "보호 실행을 선택해야 합니다."),
                            this);
    note->setWordWrap(true);
    note->setGeometry(DialogRect(this, 10, 74, 180, 36));

    m_btnOK = xvui::MakeDarkButton(this, "ok", QString::fromUtf8("확인"));
    m_btnCancel = xvui::MakeDarkButton(this, "cancel", QString::fromUtf8("취소"));
    m_btnOK->setGeometry(DialogRect(this, 86, 128, 50, 14));
    m_btnCancel->setGeometry(DialogRect(this, 140, 128, 50, 14));
    m_btnOK->setDefault(true);  // Enter on a choice confirms it
    connect(m_btnOK, &QPushButton::clicked, this, [this] { accept(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

CEndXVUIDlg::~CEndXVUIDlg() = default;

void CEndXVUIDlg::paintEvent(QPaintEvent*) {
    if (!m_bLoaded || m_dib.GetWidth() <= 0) return;
    QPainter painter(this);
    // The height keeps the bitmap's proportions: a 200 by 50 logo in a dialog 400 wide is drawn
    // 400 by 100. The width test above also keeps this division from a zero divisor.
    m_dib.DrawInSize(&painter, 0, 0, width(), width() * m_dib.GetHeight() / m_dib.GetWidth());
}

void CEndXVUIDlg::accept() {
    if (m_radio[0]->isChecked()) {
        m_nResult = 1;
        QDialog::accept();
        return;
    }
    // Ending needs the settings window; without one, the end choice is treated as stop.
    if (m_radio[1]->isChecked() || g_pMainDlg == nullptr) {
        m_nResult = 0;
        QDialog::accept();
        return;
    }
    // End protection: saved as stopped, then the switcher ends it.
    m_nResult = 0;
    // The state is set before SaveAll so that the save includes it, and the save comes before the
    // switcher is started.
    g_pMainDlg->m_nProtectState = 0;
    g_pMainDlg->SaveAll();
    hide();
    g_pMainDlg->hide();
    // Blocks the UI thread for one second between hiding the windows and starting the switcher.
    QThread::msleep(1000);
    WinExecWide(xvui::SwitcherCloseCommand(g_pMainDlg->Folders().product, g_pMainDlg->m_szPassword),
                5);
    QDialog::reject();
}
