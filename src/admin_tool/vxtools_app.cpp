#include "vxtools_app.h"

#include <QGuiApplication>

#include "change_time.h"
#include "command_line.h"
#include "single_instance_guard.h"
#include "vxtools_dlg.h"
#include "vxtools_icon.h"

CVXToolsApp::CVXToolsApp(const SingleInstanceGuard& guard, QStringList arguments,
                         PasswordCheck password)
    : m_guard(guard), m_arguments(std::move(arguments)), m_password(std::move(password)) {
    // The date/time dialog and the message boxes have no icon of their own: a task bar would
    // show a blank for them.
    QGuiApplication::setWindowIcon(VXToolsIcon());
}

CVXToolsApp::~CVXToolsApp() {
    QGuiApplication::setWindowIcon({});
}

CVXToolsApp::StartMode CVXToolsApp::GetStartMode(const QStringList& arguments) {
    return ArgumentsContain(arguments, u"/change_time", /*ignoreCase=*/true)
               ? StartMode::kChangeTime
               : StartMode::kLauncher;
}

int CVXToolsApp::InitInstance() {
    if (m_guard.IsAnotherInstance()) return 0;  // silently: no prompt, no window
    const StartMode mode = GetStartMode(m_arguments);
    if (!m_password || m_password() == 0) return 0;  // the prompt has told the user
    if (mode == StartMode::kChangeTime) {
        CChange_Time dialog;
        m_pMainWnd = &dialog;
        dialog.exec();
    } else {
        CVXToolsDlg dialog;
        m_pMainWnd = &dialog;
        dialog.exec();
    }
    m_pMainWnd = nullptr;
    return 0;
}
