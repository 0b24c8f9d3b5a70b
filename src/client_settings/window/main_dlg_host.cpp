/*
 * Forwards the calls of the SettingsHost interface to the settings window and to the global reboot
 * delay and silent-close flag. It keeps no state but the window reference, so the window must
 * outlive the host, and each read sees the current value.
 */
#include "window/main_dlg_host.h"

#include "XVGCode.h"
#include "dialogs/xvui_about_dlg.h"
#include "window/xvui_dlg.h"

namespace xvui {

PackageFolders MainDlgHost::Folders() const {
    const ProgramFolders& f = m_window.Folders();
    return {f.product, f.program, f.image};
}

bool MainDlgHost::ServerMode() const {
    return CheckRunInServer() != 0;
}

int MainDlgHost::SaveSettingsTo(const QString& path) {
    // The package commands tell a failed save themselves.
    return m_window.SaveSettingsTo(path, false);
}

int MainDlgHost::LoadSettingsFrom(const QString& path) {
    return m_window.LoadSettingsFrom(path);
}

void MainDlgHost::SelectCategory(int category) {
    m_window.SelectCategory(category);
}

void MainDlgHost::SelectFunction(int function) {
    m_window.SelectFunction(function);
}

void MainDlgHost::Repaint() {
    m_window.update();
}

QString MainDlgHost::Password() const {
    return m_window.m_szPassword;
}

void MainDlgHost::SetPassword(const QString& password) {
    // Cuts the text to 20 UTF-16 units, the limit the window states for this field; a longer
    // password is shortened without notice.
    m_window.m_szPassword = password.left(20);
}

int MainDlgHost::RebootDelay() const {
    return g_nRebootDelay;
}

void MainDlgHost::SetRebootDelay(int seconds) {
    g_nRebootDelay = seconds;
}

void MainDlgHost::LeaveWithoutApplying() {
    // Sets two flags for the close; the close itself is not started here.
    m_window.m_bDontApply = 1;
    g_bSilentClose = 1;
}

void MainDlgHost::ShowAbout() {
    CAboutDlg about(&m_window);
    about.exec();
}

}  // namespace xvui
