/*
 * Decides whether the launcher may run and, if so, runs its hidden dialog, registered as the main
 * window while its loop lasts.
 */
#include "vx30tray_app.h"

#include "desktop.h"
#include "single_instance_guard.h"
#include "window_message.h"

CVX30TrayApp::CVX30TrayApp(const SingleInstanceGuard& guard, CVX30TrayDlg::Options options)
    : m_guard(guard), m_options(std::move(options)) {}

bool CVX30TrayApp::IsServerWindowOpen() {
    return platform::desktop::FindWindow(QString::fromUtf16(kServerWindowTitle)).has_value();
}

int CVX30TrayApp::InitInstance() {
    if (m_guard.IsAnotherInstance()) return 0;  // silently: no window, no icon
    if (IsServerWindowOpen()) return 0;
    CVX30TrayDlg dialog(nullptr, m_options);
    m_pMainWnd = &dialog;
    // Must come before DoModal: the tray sends its commands to the main window.
    SetMainWindow(&dialog);
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return 0;
}
