/*
 * Shows a grid of command buttons and carries out what they ask for, mostly through the
 * SettingsHost it was given. One table ties each button's number, name and text to a handler, and
 * the constructor builds, places and connects the buttons from it. Password and reboot-delay
 * changes go back to the host, while the wizard, the server connection and the restore tool are
 * started as separate programs. Settings packages are picked through the prompt layer and passed
 * to the import or export function. The host is held by reference and must outlive the dialog.
 */
#include "dialogs/etc_menu_dlg.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QMetaObject>
#include <QStandardPaths>
#include <array>

#include "XVGCode.h"
#include "XVPW.h"
#include "XVRes.h"
#include "color_button.h"
#include "color_ref.h"
#include "desktop.h"
#include "dialogs/dark_buttons.h"
#include "dialogs/etc_commands.h"
#include "dialogs/etc_strings.h"
#include "dialogs/reboot_delay_dlg.h"
#include "packages/settings_package.h"
#include "process_start.h"
#include "program_strings.h"
#include "prompts.h"

const char* const CETCMenuDlg::kHideMessage = "PCVESTRA3.0*HIDE";

namespace {

constexpr int kShow = platform::desktop::SW_SHOW;
// The broadcast of a password change: the receivers only learn that one happened (an address
// of this process would mean nothing to them).
constexpr intptr_t kPasswordChanged = 10;
constexpr intptr_t kPasswordChangedMark = 1;

// One opener shared by the dialogs, made on first use; it stays empty until SetDocumentOpener
// fills it.
CETCMenuDlg::DocumentOpener& Opener() {
    static CETCMenuDlg::DocumentOpener opener;
    return opener;
}

// One row of the button table. A null handler makes the button reject the dialog.
struct ButtonSpec {
    int id;
    const char* name;
    const char* text;
    void (CETCMenuDlg::*handler)();
};

// In the order of the dialog's members; 2 closes the dialog.
const ButtonSpec kButtons[10] = {
    {9, "openSettings", "설정 열기", &CETCMenuDlg::OnOpenSettings},
    {10, "saveSettings", "설정 저장", &CETCMenuDlg::OnSaveSettings},
    {3, "changePassword", "패스워드 변경", &CETCMenuDlg::OnChangePassword},
    {4, "settingsWizard", "설정마법사", &CETCMenuDlg::OnSettingsWizard},
    {5, "serverConnection", "서버 접속", &CETCMenuDlg::OnServerConnection},
    {6, "rebootDelay", "재부팅 대기 시간 변경", &CETCMenuDlg::OnRebootDelay},
    {7, "help", "도움말", &CETCMenuDlg::OnHelp},
    {8, "versionInfo", "버전 정보", &CETCMenuDlg::OnVersionInfo},
    {2, "cancel", "취소", nullptr},
    {11, "restoreUserAccount", "사용자 계정 복원", &CETCMenuDlg::OnRestoreUserAccount},
};

// Where each button stands: two columns of commands, the cancel button below them.
struct Cell {
    int row, column;
};
// Numbers 3 to 11 fill the grid row by row: row (id - 3) / 2, column (id - 3) % 2, so 8 stands in
// row 2, column 1. Any other number falls to the cancel button's cell, so a new button needs its
// own case here.
Cell CellOf(int id) {
    switch (id) {
        case 3:
            return {0, 0};
        case 4:
            return {0, 1};
        case 5:
            return {1, 0};
        case 6:
            return {1, 1};
        case 7:
            return {2, 0};
        case 8:
            return {2, 1};
        case 9:
            return {3, 0};
        case 10:
            return {3, 1};
        case 11:
            return {4, 0};
        default:
            return {4, 1};
    }
}

prompt::FileRequest PackageFileRequest() {
    prompt::FileRequest request;
    request.filter = QString::fromUtf16(LoadStringDLLW(24119));
    request.defaultExtension = QStringLiteral("xvs");
    request.initialName = QStringLiteral("XV");
    request.key = QStringLiteral("24119");
    return request;
}

// The caption of the program's own boxes.
QString AppTitle() {
    return xvui::ProgramString(xvui::IDS_APP_TITLE);
}

// Shows the text that belongs to the number unless the caller passes its own; the number remains
// the request's key either way, as in OnRestoreUserAccount, which adds a question to the text.
int OwnMessage(int id, const QString& caption, unsigned type, const QString& text = {}) {
    prompt::MessageRequest request;
    request.text = text.isEmpty() ? xvui::EtcString(id) : text;
    request.caption = caption;
    request.type = type;
    request.key = QString::number(id);
    return prompt::Current().Message(request);
}

// At most the first 20 units of a password buffer.
QString PasswordOf(const std::array<char16_t, kPasswordUnits>& buffer) {
    qsizetype n = 0;
    while (n < kPasswordMaxLength && buffer[std::size_t(n)] != 0) ++n;
    // The counted length is passed on, so the copied part needs no terminating zero.
    return QString::fromUtf16(buffer.data(), n);
}

}  // namespace

CETCMenuDlg::CETCMenuDlg(xvui::SettingsHost& host, QWidget* parent)
    : QDialog(parent), m_host(host) {
    setObjectName("CETCMenuDlg");
    setWindowTitle(QString::fromUtf8("기타 기능"));
    OnCtlColor(this);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(8);
    for (int i = 0; i < 10; ++i) {
        const ButtonSpec& spec = kButtons[i];
        CColorButton* button = xvui::MakeDarkButton(this, spec.name, QString::fromUtf8(spec.text));
        button->setProperty("controlId", spec.id);
        button->setMinimumSize(150, 32);
        const Cell cell = CellOf(spec.id);
        grid->addWidget(button, cell.row, cell.column);
        if (spec.handler) {
            // The handler is copied into the lambda, which calls it on this dialog; the click
            // therefore doesn't depend on the loop's reference to the table row.
            connect(button, &QPushButton::clicked, this,
                    [this, h = spec.handler] { (this->*h)(); });
        } else {
            connect(button, &QPushButton::clicked, this, [this] { reject(); });
        }
        m_buttons[i] = button;
    }
    // Tab follows the controls as the dialog lists them (3 to 11, then 2), not the members.
    QWidget* previous = nullptr;
    for (const int id : {3, 4, 5, 6, 7, 8, 9, 10, 11, 2}) {
        QWidget* button = nullptr;
        // m_buttons has the table's order, so the button is looked up by its number. Every number
        // in the list must be in the table, or a null widget would enter the tab chain.
        for (int i = 0; i < 10; ++i) {
            if (kButtons[i].id == id) button = m_buttons[i];
        }
        if (previous) setTabOrder(previous, button);
        previous = button;
    }
}

CETCMenuDlg::~CETCMenuDlg() = default;

void CETCMenuDlg::SetDocumentOpener(DocumentOpener opener) {
    Opener() = std::move(opener);
}

bool CETCMenuDlg::OpenWithDesktop(const QString& path) {
    if (!QFileInfo(path).isFile()) return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // True means that xdg-open was started, not that the document was shown.
    return !opener.isEmpty() && platform::StartProcess(opener, {path}) > 0;
}

// Sets the three palette roles that windows, input fields and buttons are filled with; child
// controls inherit them unless they set their own. The reboot-delay dialog uses it too.
void CETCMenuDlg::OnCtlColor(QWidget* dialog) {
    QPalette palette = dialog->palette();
    const QColor white = FromColorRef(g_brushWhite);
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        palette.setColor(role, white);
    }
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
}

QString CETCMenuDlg::VxFolder() const {
    return m_host.Folders().product;
}

QString CETCMenuDlg::StoredPassword() const {
    // A password changed here counts only once it is saved.
    return xvpw::StoredSettingsPassword(VxFolder());
}

void CETCMenuDlg::SetShown(bool shown) {
    // QDialog::setVisible(false) would end the modal run.
    QWidget::setVisible(shown);
}

// Server mode asks for a new password straight away and broadcasts the change; client mode first
// has the current one confirmed and sends no broadcast. Any result other than 1 leaves the host's
// password as it is.
void CETCMenuDlg::OnChangePassword() {
    std::array<char16_t, kPasswordUnits> buffer{};
    if (m_host.ServerMode()) {
        if (ShowSetPasswordDlg(buffer.data()) != 1) return;
        m_host.SetPassword(PasswordOf(buffer));
        platform::desktop::BroadcastMessage(QString::fromLatin1(kHideMessage), kPasswordChanged,
                                            kPasswordChangedMark);
    } else {
        // Kept in a local variable because the dialog gets a pointer into this string, which must
        // stay valid until the call returns.
        const QString current = m_host.Password();
        if (ShowSetPasswordDlgAfterConfirm(buffer.data(),
                                           reinterpret_cast<const char16_t*>(current.utf16())) != 1)
            return;
        m_host.SetPassword(PasswordOf(buffer));
    }
    buffer.fill(0);
}

void CETCMenuDlg::OnSettingsWizard() {
    if (VXNMsg(24318, 0, prompt::kMbYesNo | prompt::kMbIconExclamation) != prompt::kIdYes) return;
    m_host.LeaveWithoutApplying();
    // Queued, so the dialog closes only after this handler has returned to the event loop; the
    // wizard's start below still runs with the dialog in place. With the dialog as context, the
    // call is dropped if the dialog is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { reject(); }, Qt::QueuedConnection);
    WinExecWide(xvui::WizardCommand(VxFolder(), StoredPassword()), kShow);
}

void CETCMenuDlg::OnServerConnection() {
    // Two programs are started: XVCnt receives the saved password, and its user interface is
    // started without it. A password changed in this session but not yet saved is not the one
    // passed.
    RequestWinExecBySystemAndUserDesktop(
        xvui::ServerConnectionCommand(VxFolder(), StoredPassword()));
    WinExecWide(xvui::ServerConnectionUiCommand(VxFolder()), kShow);
}

void CETCMenuDlg::OnRebootDelay() {
    CSetRebootDelayDlg dialog(m_host.Folders().image, this);
    dialog.m_nValue = m_host.RebootDelay();
    // The value counts only after Accepted, because the dialog changes m_nValue before its range
    // check. Entering 20 and then cancelling leaves m_nValue at 20, but the host keeps its old
    // delay.
    if (dialog.exec() == QDialog::Accepted) m_host.SetRebootDelay(dialog.m_nValue);
}

void CETCMenuDlg::OnHelp() {
    const QString document = VxFolder() + QString::fromLatin1(xvui::kHelpDocument);
    // An opener that has been set replaces xdg-open entirely: if it returns false, the message
    // follows and xdg-open is not tried.
    const bool opened = Opener() ? Opener()(document) : OpenWithDesktop(document);
    if (!opened) {
        VXNMsg(xvui::EtcString(xvui::IDS_HELP_NOT_OPENED), QString(),
               prompt::kMbOk | prompt::kMbIconExclamation);
    }
}

void CETCMenuDlg::OnVersionInfo() {
    m_host.ShowAbout();
}

void CETCMenuDlg::OnOpenSettings() {
    const std::optional<QString> path = prompt::Current().OpenFile(PackageFileRequest());
    if (!path) return;
    // isFile also turns away a folder, not just a path that doesn't exist.
    if (!QFileInfo(*path).isFile()) {
        OwnMessage(xvui::IDS_FILE_MISSING, QStringLiteral("Warning"), prompt::kMbIconExclamation);
        return;
    }
    // The import gets a way to hide and show this dialog while its modal run goes on. The callback
    // holds this dialog's pointer, so it must not be called after the dialog is gone.
    xvui::ImportSettingsPackage(m_host, *path, [this](bool shown) { SetShown(shown); });
}

// Asks again after a file that can't be opened for writing; cancelling, a path that is too long,
// or an export ends the loop.
void CETCMenuDlg::OnSaveSettings() {
    for (;;) {
        const std::optional<QString> path = prompt::Current().SaveFile(PackageFileRequest());
        if (!path) return;
        // Probe: can the file be written? A file made only for the probe goes again.
        const bool existed = QFileInfo::exists(*path);
        QFile probe(*path);
        // Append mode creates a missing file but doesn't cut an existing one, so testing a package
        // that is already there leaves its content intact.
        if (!probe.open(QIODevice::Append)) {
            OwnMessage(xvui::IDS_FILE_NOT_WRITABLE, QStringLiteral("Warning"),
                       prompt::kMbIconExclamation);
            continue;
        }
        probe.close();
        if (!existed) QFile::remove(*path);
        // A path of 230 characters passes and one of 231 is refused. The check comes after the
        // probe's file has been removed, so a refusal leaves no new file behind.
        if (path->size() > kMaxPackagePath) {
            OwnMessage(xvui::IDS_INVALID_FILE_NAME, AppTitle(), prompt::kMbIconInformation);
            return;
        }
        xvui::ExportSettingsPackage(m_host, *path);
        return;
    }
}

void CETCMenuDlg::OnRestoreUserAccount() {
    const QString text = xvui::EtcString(xvui::IDS_RESTORE_ACCOUNT) +
                         QString::fromUtf8("\n\n프로그램을 실행하겠습니까?");
    if (OwnMessage(xvui::IDS_RESTORE_ACCOUNT, AppTitle(),
                   prompt::kMbYesNo | prompt::kMbIconExclamation, text) != prompt::kIdYes) {
        return;
    }
    // The product folder is also the working directory of the tool, which gets no arguments.
    platform::StartProcess(VxFolder() + QString::fromLatin1(xvui::kUserAccountTool), {},
                           VxFolder());
}
