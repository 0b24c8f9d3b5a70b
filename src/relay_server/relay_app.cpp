#include "relay_app.h"

#include <QGuiApplication>

#include "about_dlg.h"
#include "app_start.h"
#include "command_line.h"
#include "desktop.h"
#include "main_frame.h"
#include "relay_icon.h"
#include "session_folder.h"
#include "trace.h"

const char* const kShowServerWindowMessage = "SHOW_VMQ_SERVER_WINDOW";
CIOCP_ServerApp* theApp = nullptr;

CIOCP_ServerApp::CIOCP_ServerApp(const QString& programFolder, const QStringList& arguments)
    : m_folder(programFolder),
      m_commandLine(arguments.join(u' ')),
      m_arguments(arguments),
      m_instance(ReadInstanceSettings(programFolder)) {
    theApp = this;
    // The frame's dialogs carry its icon; a window without a parent takes the program's.
    QGuiApplication::setWindowIcon(RelayIcon());
}

CIOCP_ServerApp::~CIOCP_ServerApp() {
    m_frame.reset();
    if (theApp != this) return;
    theApp = nullptr;
    QGuiApplication::setWindowIcon({});
}

int CIOCP_ServerApp::InitInstance() {
    namespace desktop = platform::desktop;
    // Without the session folder no window of another process can be found or published.
    QString refusal;
    const bool sessionFolderUsable = !platform::OpenSessionFolder(&refusal).isEmpty();
    const QString sessionFailure = platform::SessionFolderRefused(refusal);

    // A start that carries a command only passes it on to the running relay, and ends.
    const bool show = ArgumentsContain(m_arguments, u"/show", /*ignoreCase=*/false);
    if ((show || ArgumentsContain(m_arguments, u"/hide", /*ignoreCase=*/false)) &&
        !sessionFolderUsable) {
        platform::Report(QStringLiteral("%1 not passed on: ").arg(show ? "/show" : "/hide") +
                         sessionFailure);
        m_exitCode = 1;
        return 0;
    }
    if (show) {
        if (auto window = desktop::FindWindow(m_instance.windowTitle)) {
            desktop::SendMessage(*window, kShowServerWindowMessage, 0, 3);
        }
        return 0;
    }
    if (ArgumentsContain(m_arguments, u"/hide", /*ignoreCase=*/false)) {
        if (auto window = desktop::FindWindow(m_instance.windowTitle)) {
            desktop::ShowWindow(*window, desktop::SW_HIDE);
        }
        return 0;
    }

    // A stop signal while the start waits (for the older copy, for the port) ends the start
    // there, with nothing taken, as a stop after the start ends the relay (status 0). One that
    // comes at another moment stays pending for the watcher that main makes after the start.
    const platform::StopSignalWait stop;
    if (m_instance.multipleInstance == 0) {
        // Take-over: ask the running relay to close, up to five times, then start anyway.
        const desktop::GiveUpWhenReadable stopEndsRequests(stop.Fd());
        for (int attempt = 1; attempt <= 5; ++attempt) {
            if (m_lock.TryAcquire(m_instance.instanceName)) break;
            platform::Trace(QStringLiteral("the running relay holds the instance lock: asking it "
                                           "to close (round %1 of 5)")
                                .arg(attempt));
            if (auto window = desktop::FindWindow(m_instance.windowTitle)) {
                desktop::CloseWindow(*window, /*wait=*/true);
            }
            if (stop.For(takeOverWaitMs)) {
                platform::Trace("stop signal during the take-over: the start ends");
                return 0;
            }
            if (attempt == 5) {
                platform::Trace("the running relay did not close; starting beside it");
            }
        }
    }

    if (!sessionFolderUsable) {
        platform::Report(sessionFailure +
                         QStringLiteral("; /show, /hide and a take-over cannot find this relay"));
    }

    m_frame = std::make_unique<CMainFrame>(m_folder, &m_queue);
    m_frame->setWindowTitle(m_instance.windowTitle);
    desktop::Publish(m_frame.get());
    desktop::SetMessageHandler(m_frame.get(),
                               [frame = m_frame.get()](const QString& message, intptr_t wParam,
                                                       intptr_t lParam) -> intptr_t {
                                   // Only the show request is ours; the tray's "PCVESTRA3.0*HIDE"
                                   // does not close the relay.
                                   if (message == QLatin1String(kShowServerWindowMessage)) {
                                       return frame->OnShowServerWindow(wParam, lParam);
                                   }
                                   return 0;
                               });
    // Stays hidden while the visible flag is 0; shown, it leaves the keyboard where it was.
    desktop::ShowWithoutActivating(m_frame.get());
    switch (m_frame->StartServer(stop)) {
        case CMainFrame::StartResult::kServing:
            return 1;
        case CMainFrame::StartResult::kCannotListen:
            m_exitCode = 1;
            break;
        case CMainFrame::StartResult::kStopped:
            break;
    }
    m_frame.reset();
    return 0;
}

void CIOCP_ServerApp::OnAppAbout() {
    CAboutDlg dialog(m_frame.get());
    dialog.exec();
}
