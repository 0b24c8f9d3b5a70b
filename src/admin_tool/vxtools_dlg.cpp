/*
 * The constructor builds the controls at fixed places, and the first show fills the list and loads
 * the logo that paintEvent draws. The run button leads to accept, which runs the chosen tool as a
 * modal dialog and then closes the launcher too, so one start gives one tool.
 */
#include "vxtools_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "admin_strings.h"
#include "change_time.h"
#include "desktop.h"
#include "dialog_units.h"
#include "image_directory.h"
#include "paths.h"
#include "vxtools_icon.h"

namespace {

constexpr char16_t kLogoFile[] = u"VXlogo_s.bmp";

}  // namespace

CVXToolsDlg::CVXToolsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("vxtoolsDialog");
    setWindowTitle(QStringLiteral("PC-Vestra 관리 도구 모음"));
    setFixedSize(DialogSize(this, 199, 125));
    const auto place = PlaceInDialogUnits;
    place(new QLabel(QStringLiteral("아래 리스트에서 사용하고자 하는 기능을 선택하십시오."), this),
          7, 56, 185, 11);
    m_toolList = new QComboBox(this);
    m_toolList->setObjectName("toolList");
    place(m_toolList, 7, 73, 185, 14);
    auto* run = new QPushButton(QStringLiteral("실행"), this);
    run->setObjectName("runButton");
    // The Enter key presses this button.
    run->setDefault(true);
    place(run, 32, 104, 50, 14);
    auto* close = new QPushButton(QStringLiteral("종료"), this);
    close->setObjectName("closeButton");
    place(close, 116, 104, 50, 14);
    connect(run, &QPushButton::clicked, this, &CVXToolsDlg::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    platform::desktop::Publish(this);  // findable by its title, closable by request
}

void CVXToolsDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A show event comes again after each hide; filling the list twice would reset the user's
    // choice.
    if (m_initialised) return;
    m_initialised = true;
    OnInitDialog();
}

void CVXToolsDlg::OnInitDialog() {
    setWindowIcon(VXToolsIcon());  // the big and the small icon alike
    FillToolList();
    LoadLogo();
    m_toolList->setFocus();
}

void CVXToolsDlg::FillToolList() {
    m_toolList->clear();
    m_toolList->addItem(LoadToolString(IDS_TOOL_CHANGE_TIME));
    m_toolList->setCurrentIndex(0);
}

void CVXToolsDlg::LoadLogo() {
    char16_t folder[kMaxPathChars];
    GetImageDirectory(folder);
    const QString images = QString::fromUtf16(folder);
    // No image folder (too long a path) means no logo, never a file of the current folder.
    if (images.isEmpty()) {
        m_bLogoLoaded = false;
    } else {
        // No separator is added here, so the folder's text must already end with one.
        const QString file = images + QString::fromUtf16(kLogoFile);
        m_bLogoLoaded = m_logo.LoadFile(platform::paths::ResolveCaseInsensitive(file)) != 0;
    }
    update();
}

void CVXToolsDlg::paintEvent(QPaintEvent* e) {
    // Child widgets paint after their parent, so the controls lie over the logo where they meet.
    if (m_bLogoLoaded) {
        QPainter painter(this);
        m_logo.Draw(&painter, 0, 0);
    }
    QDialog::paintEvent(e);
}

void CVXToolsDlg::accept() {
    // The choice is matched by its text, so this must load the same string as FillToolList; with
    // any other text the launcher just closes.
    if (m_toolList->currentText() == LoadToolString(IDS_TOOL_CHANGE_TIME)) {
        CChange_Time dialog;
        dialog.exec();
    }
    QDialog::accept();
}
