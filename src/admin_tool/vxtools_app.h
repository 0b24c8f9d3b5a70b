#pragma once
// VXTools: the only copy, behind the administrator's password, runs one modal dialog (the
// launcher, or with "/change_time" the client date/time dialog) and ends. UI thread only.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "XVPW.h"

class SingleInstanceGuard;

class CVXToolsApp {
public:
    enum class StartMode { kLauncher, kChangeTime };
    // Nonzero when the administrator's password was accepted.
    using PasswordCheck = std::function<int()>;

    // guard: the program's single-instance guard, made before this object. arguments: the
    // command line, the program's path first. password: the server
    // administrator's password prompt (CheckPassword_Server; tests give their own). From here
    // on the program's windows carry its icon, until the destructor takes it away.
    CVXToolsApp(const SingleInstanceGuard& guard, QStringList arguments,
                PasswordCheck password = CheckPassword_Server);
    ~CVXToolsApp();
    CVXToolsApp(const CVXToolsApp&) = delete;
    CVXToolsApp& operator=(const CVXToolsApp&) = delete;

    // Runs the program's one dialog; returns 0 (FALSE) always, ending the program.
    int InitInstance();

    // kChangeTime when the arguments after the program's path hold "/change_time" anywhere, in
    // any case of its letters.
    static StartMode GetStartMode(const QStringList& arguments);

    // The dialog that runs now (closing it ends the program); null between dialogs.
    QWidget* MainWindow() const { return m_pMainWnd; }

private:
    const SingleInstanceGuard& m_guard;
    QStringList m_arguments;
    PasswordCheck m_password;
    QPointer<QWidget> m_pMainWnd;
};
