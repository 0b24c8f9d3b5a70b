#pragma once
// VX60Tray: the only copy, and only while no window "PC-Vestra Server" is open, runs its hidden
// dialog until Exit or a close. Reads no command line. UI thread only.

#include <QPointer>

#include "vx30tray_dlg.h"

class SingleInstanceGuard;

inline constexpr char16_t kServerWindowTitle[] = u"PC-Vestra Server";

class CVX30TrayApp {
public:
    // guard: the program's single-instance guard, made before this object. options: for the
    // dialog (tests give their own folder, periods and password prompt).
    explicit CVX30TrayApp(const SingleInstanceGuard& guard, CVX30TrayDlg::Options options = {});

    // Runs the hidden dialog, unless another copy runs or the server window is open; returns 0
    // (FALSE) always, ending the program.
    int InitInstance();

    // True when a window titled exactly "PC-Vestra Server" is published in this session.
    static bool IsServerWindowOpen();

    // The dialog while it runs; null before and after.
    CVX30TrayDlg* MainWindow() const { return m_pMainWnd; }

private:
    const SingleInstanceGuard& m_guard;
    CVX30TrayDlg::Options m_options;
    QPointer<CVX30TrayDlg> m_pMainWnd;
};
