/*
 * Carries the program from its start to the end of its settings window. The CXVUIApp object
 * registers itself in theApp and sets the application-wide title and icon, which its destructor
 * takes back. InitInstance hands the start steps as callbacks to PassStartChecks and opens the
 * window only when that succeeds. The client name reaches the rest of the program through
 * g_szClientName, which the command line callback fills.
 */
#include "xvui_app.h"

#include <QGuiApplication>
#include <cstdint>

#include "XVData.h"
#include "XVGCode.h"
#include "XVPW.h"
#include "XVRes.h"
#include "program_strings.h"
#include "prompts.h"
#include "single_window.h"
#include "start_checks.h"
#include "window/program_icon.h"
#include "window/xvui_dlg.h"

QString g_szClientName;
CXVUIApp* theApp = nullptr;

namespace {

constexpr int ITEM_SKIP_PASSWORD = 36;

}  // namespace

int ConsumeSkipPasswordFlag() {
    // Starts at 0, so that a read that fills nothing counts as no permission.
    std::int32_t value = 0;
    if (!OpenXVData(GetFolderName_VX() + QStringLiteral("XV.env"), OPEN_READWRITE)) return 0;
    GetXVData(ITEM_SKIP_PASSWORD, 0, 1, 4, &value);
    if (value != 0) {
        const std::int32_t zero = 0;
        SetXVData(ITEM_SKIP_PASSWORD, 0, 4, &zero);
    }
    CloseXVData();
    return value;
}

CXVUIApp::CXVUIApp(const QStringList& arguments) : m_commandLine(arguments.join(u' ')) {
    theApp = this;
    // Every message box that names no caption of its own carries it, as the framework's do.
    prompt::SetApplicationTitle(xvui::ProgramString(xvui::IDS_APP_TITLE));
    // And its other windows its icon, where one of their own would leave a blank on a task bar.
    QGuiApplication::setWindowIcon(xvui::ProgramIcon());
}

CXVUIApp::~CXVUIApp() {
    // A later instance takes theApp over, and then the title and icon are no longer this one's to
    // clear.
    if (theApp != this) return;
    theApp = nullptr;
    prompt::SetApplicationTitle({});
    QGuiApplication::setWindowIcon({});
}

int CXVUIApp::InitInstance() {
    xvui::StartChecks checks;
    checks.isAlreadyRunning = [] {
        return xvui::IsAlreadyRunning(QString::fromUtf16(LoadStringDLLW(24114))) != 0;
    };
    checks.parseCommandLine = [this] {
        g_szClientName = xvui::ParseCommandLine(m_commandLine, GetFolderName_VXServer(),
                                                xvui::OwnComputerName());
    };
    checks.consumeSkipPasswordFlag = [] { return ConsumeSkipPasswordFlag(); };
    checks.checkRunInServer = [] { return CheckRunInServer(); };
    checks.askStartPassword = [] { return CheckPassword(); };
    if (!xvui::PassStartChecks(checks)) return 0;

    CXVUIDlg dialog;
    // Points at a local, so it is set only around DoModal and cleared before the dialog is
    // destroyed.
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return 0;
}
