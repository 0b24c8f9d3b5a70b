/*
 * Runs the launcher as an invisible dialog whose own event loop serves the timers, the tray's
 * commands and messages from other programs. DoModal sets everything up and loops until EndDialog,
 * which OnExit and reject call. Tray commands and outside messages arrive in event(), which hands
 * them to OnCommand or OnTimer; outside ones are filtered and queued first. Timers 1 to 3 fire
 * once each, while timer 4 is never started here and acts only when its message arrives.
 */
#include "vx30tray_dlg.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QTimerEvent>

#include "XVPW.h"
#include "about_dlg.h"
#include "add_ons.h"
#include "desktop.h"
#include "ini_profile.h"
#include "paths.h"
#include "program_start.h"
#include "system_tray.h"
#include "tray_resources.h"
#include "window_message.h"

namespace {

constexpr char16_t kTrayTip[] = u"PC-Vestra Server";
// These numbers are also indexes into m_timers, whose slot 0 stays unused.
constexpr int kAddOnTimer = 1;
constexpr int kUpdaterTimer = 2;
constexpr int kProgramsTimer = 3;
constexpr int kUpdateCheckTimer = 4;

}  // namespace

CVX30TrayDlg::CVX30TrayDlg(QWidget* parent, Options options)
    : QDialog(parent, Qt::Tool), m_options(std::move(options)) {
    setObjectName(QStringLiteral("vx30TrayDialog"));
    setWindowTitle(QStringLiteral("VX30Tray"));
    // The template's buttons, never seen: Enter goes to the default "OK", whose accept() does
    // nothing; "Cancel" ends the dialog as Esc does.
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The folder can still be empty after this if the executable's folder is unknown, hence the
    // second test in OnInitDialog.
    if (m_options.programFolder.isEmpty()) {
        m_options.programFolder = platform::paths::ExecutableFolder();
    }
    // Both defaults are filled in here, so OnTimer and OnProperties use them without a null check.
    if (!m_options.addOnRunFlag) m_options.addOnRunFlag = &ProcessAddOnRunFlag();
    if (!m_options.checkPassword) m_options.checkPassword = CheckPassword_Server;
    // Opened before any timer is set, so that a leftover status is cleared before this launcher
    // starts the updater.
    m_updateStatus.Open(QString::fromUtf16(kUpdateStatusBlockName));
    platform::desktop::Publish(this);
    platform::desktop::SetMessageHandler(this,
                                         [this](const QString& message, intptr_t wParam, intptr_t) {
                                             return OnOutsideMessage(message, wParam);
                                         });
}

CVX30TrayDlg::~CVX30TrayDlg() {
    // Every way out removes the icon, not only Exit.
    m_pTray.reset();
    // Another window may have become the main window since; that one is left registered.
    if (MainWindow() == this) SetMainWindow(nullptr);
}

int CVX30TrayDlg::DoModal() {
    // An EndDialog during the setup is not lost: exit() has no effect on a loop that is not
    // running, but m_ended then keeps exec() from starting. The flag is not reset, so one object
    // serves one DoModal.
    OnInitDialog();
    // Only EndDialog ends the loop; an application-wide quit does not.
    while (!m_ended) m_loop.exec();
    return m_result;
}

void CVX30TrayDlg::EndDialog(int result) {
    m_result = result;
    m_ended = true;
    // Ends m_loop only: while the about box is open, its nested loop has to return before DoModal
    // can.
    m_loop.exit(result);
}

void CVX30TrayDlg::OnInitDialog() {
    // The delays set the order, not these calls: by default the add-ons run after 1 second, the
    // server programs and an enabled updater after 10.
    SetTimer(kProgramsTimer, m_options.programDelayMs);
    SetupTrayIcon();
    HideWindowAndSetTitle();
    SetTimer(kAddOnTimer, m_options.addOnDelayMs);
    if (!m_options.programFolder.isEmpty()) {
        const QString ini = platform::paths::ResolveCaseInsensitive(
            m_options.programFolder + QStringLiteral("VXUpgrade.ini"));
        // Read once during setup, so a changed flag counts from the next start.
        if (platform::ini::ReadInt(ini, QStringLiteral("UpdateFlag"),
                                   QStringLiteral("UseAutoUpdate"), 0) != 0) {
            SetTimer(kUpdaterTimer, m_options.programDelayMs);
        }
    }
}

void CVX30TrayDlg::SetupTrayIcon() {
    m_hTrayImage = LoadIconResource(IDI_TRAY);
    m_pTray = std::make_unique<CSystemTray>();
    // With no parent the notifications stay inside CSystemTray. The icon's number is also the
    // number of the menu it loads. The result is not needed: without an icon the timers still do
    // their work.
    m_pTray->CreateTrayIcon(nullptr, WM_TRAY_NOTIFY, QString::fromUtf16(kTrayTip), m_hTrayImage,
                            IDR_TRAYMENU);
    // Position 1 is client management, so a double click starts VXNS60.exe.
    m_pTray->SetDefaultItem(1, true);
}

void CVX30TrayDlg::HideWindowAndSetTitle() {
    // Never shown: the window stays off the screen and off the taskbar.
    setVisible(false);
    setWindowTitle(QString::fromUtf16(kTrayWindowTitle));
}

void CVX30TrayDlg::SetTimer(int id, int periodMs) {
    m_timers[id].start(periodMs, this);
}

void CVX30TrayDlg::KillTimer(int id) {
    m_timers[id].stop();
}

bool CVX30TrayDlg::IsTimerSet(int id) const {
    return id >= 0 && id < int(m_timers.size()) && m_timers[id].isActive();
}

void CVX30TrayDlg::timerEvent(QTimerEvent* e) {
    for (int id = 1; id < int(m_timers.size()); ++id) {
        // Qt's timer ids are not the launcher's numbers, so the slot is searched for. A stopped
        // slot has id 0 and matches no running timer.
        if (m_timers[id].timerId() == e->timerId()) {
            OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(e);
}

void CVX30TrayDlg::OnTimer(int id) {
    switch (id) {
        case kAddOnTimer:
            // A QBasicTimer repeats until stopped; stopping it before the work makes it fire once.
            KillTimer(id);
            RunAddOns(QStringLiteral("AddOnSvr"), m_options.programFolder, *m_options.addOnRunFlag);
            break;
        case kUpdaterTimer:
            KillTimer(id);
            StartUpdater();
            break;
        case kProgramsTimer:
            KillTimer(id);
            StartServerPrograms();
            break;
        case kUpdateCheckTimer:
            // Acts on every arrival: whatever sends it decides how often the console starts.
            if (IsUpdateFinished()) {
                KillTimer(id);
                Run(QStringLiteral("VXNS60.exe"));
            }
            break;
        default:
            break;
    }
}

bool CVX30TrayDlg::IsUpdateFinished() {
    UpdateStatusBlock record;
    // A failed read, such as a lock not free within 2000 ms, counts as not finished; the next
    // timer message tries again.
    if (!m_updateStatus.Read(record)) return false;
    return record.Status() == kUpdateFinished;
}

void CVX30TrayDlg::StartServerPrograms() {
    // Results are ignored, so a program that cannot be started does not hold up the ones after it.
    Run(QStringLiteral("VMQServer.exe"));
    Run(QStringLiteral("XVAMDM.exe"));
    Run(QStringLiteral("VXPower.exe"));
    Run(QStringLiteral("PlanServer.exe"));
    Run(QStringLiteral("VXNS60.exe"), QStringLiteral("/runhide"));
    Run(QStringLiteral("VXWSServer.exe"));
}

void CVX30TrayDlg::StartUpdater() {
    Run(QStringLiteral("VXUpServer.exe"), QStringLiteral("/check_updatefiles"));
}

int CVX30TrayDlg::Run(const QString& program, const QString& arguments) {
    return RunFromExeDirectory(program, arguments, m_options.programFolder);
}

void CVX30TrayDlg::OnCommand(unsigned id) {
    switch (id) {
        case ID_TRAY_PROPERTIES:
            OnProperties();
            break;
        case ID_TRAY_CLIENT_MANAGEMENT:
            OnClientManagement();
            break;
        case ID_TRAY_EXIT:
            OnExit();
            break;
        default:
            break;
    }
}

void CVX30TrayDlg::OnProperties() {
    // Zero means that the password was not accepted.
    if (m_options.checkPassword() == 0) return;
    CAboutDlg about;
    // Runs a nested loop, so timers and queued commands are still served while the box is open.
    about.exec();
}

void CVX30TrayDlg::OnClientManagement() {
    Run(QStringLiteral("VXNS60.exe"));
}

void CVX30TrayDlg::OnExit() {
    m_pTray.reset();  // the icon goes first
    platform::desktop::BroadcastMessage(QString::fromLatin1(kHideMessage), 99, 99);
    EndDialog(IDOK);
}

intptr_t CVX30TrayDlg::OnOutsideMessage(const QString& message, intptr_t wParam) {
    // Queued, so that a sender never waits on a prompt or the about box.
    if (message == QLatin1String(kCommandMessage)) {
        const auto command = unsigned(wParam);
        if (command == ID_TRAY_PROPERTIES || command == ID_TRAY_CLIENT_MANAGEMENT ||
            command == ID_TRAY_EXIT) {
            PostWindowMessage(this, WM_COMMAND, command, 0);
        }
    } else if (message == QLatin1String(kTimerMessage)) {
        // Timers 1 to 3 are the launcher's own: from outside they would start everything again.
        if (wParam == kUpdateCheckTimer) PostWindowMessage(this, WM_TIMER, kUpdateCheckTimer, 0);
    }
    // The sender gets 0 whether its message was queued or ignored.
    return 0;
}

bool CVX30TrayDlg::event(QEvent* e) {
    // The type test must come first, since the cast below is valid only for this event type.
    if (e->type() != WindowMessageEvent::EventType()) return QDialog::event(e);
    auto* m = static_cast<WindowMessageEvent*>(e);
    if (m->Message() == WM_COMMAND) {
        OnCommand(unsigned(m->WParam()));
    } else if (m->Message() == WM_TIMER) {
        OnTimer(int(m->WParam()));
    }
    return true;
}

void CVX30TrayDlg::closeEvent(QCloseEvent* e) {
    // Never visible, so the base would not end the dialog.
    e->accept();
    reject();
}

void CVX30TrayDlg::accept() {}

void CVX30TrayDlg::reject() {
    // The running loop is m_loop, not QDialog's own, so EndDialog has to end it.
    EndDialog(IDCANCEL);
}
