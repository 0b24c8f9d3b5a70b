#pragma once
// The relay's application object: instance settings, the process's command line and the
// delivery queue for applications on the server PC. InitInstance handles "/show" and "/hide",
// applies the single-instance rule and creates the frame, which starts the relay; a relay that
// cannot listen on its port, or that gets a stop signal while its start waits, ends there.

#include <QString>
#include <QStringList>
#include <memory>

#include "delivery_queue.h"
#include "instance_lock.h"
#include "relay_settings.h"

class CMainFrame;

extern const char* const kShowServerWindowMessage;  // "SHOW_VMQ_SERVER_WINDOW"

class CIOCP_ServerApp {
public:
    // Reads [INSTANCE] from the program folder and keeps the command line.
    CIOCP_ServerApp(const QString& programFolder, const QStringList& arguments);
    ~CIOCP_ServerApp();

    // Nonzero when the relay runs (the caller then runs the event loop); 0 to end at once.
    int InitInstance();
    // The process's exit status when InitInstance returned 0: 1 when a command could not be
    // passed on or the port could not be listened on, else 0 (a stop signal that ended the
    // start included).
    int ExitCode() const { return m_exitCode; }
    void OnAppAbout();

    const QString& ProgramFolder() const { return m_folder; }
    const QString& CommandLine() const { return m_commandLine; }
    int MultipleInstance() const { return m_instance.multipleInstance; }
    const InstanceSettings& Instance() const { return m_instance; }
    DeliveryQueue& Queue() { return m_queue; }
    CMainFrame* Frame() const { return m_frame.get(); }

    // How long the take-over rule waits after each close request (1000 ms).
    int takeOverWaitMs = 1000;

private:
    QString m_folder;
    QString m_commandLine;
    QStringList m_arguments;
    int m_exitCode = 0;
    InstanceSettings m_instance;
    DeliveryQueue m_queue{kRelayQueueMaximum};
    platform::InstanceLock m_lock;
    std::unique_ptr<CMainFrame> m_frame;
};

extern CIOCP_ServerApp* theApp;
