#pragma once
// The relay's main window and the owner of the relay: it holds the TCP server, registers the
// relay with the IPC component, runs the delivery thread, passes what local applications
// deliver to the agents, and tells "VXServer" and "Reflector" about every lost client. The
// window stays hidden until VISIBLE or a show request allows it.
//
// Threads: everything on the UI thread, except OnServerEvent (listener and worker threads),
// which only queues work for the UI thread and the delivery queue.

#include <QMainWindow>
#include <atomic>
#include <thread>

#include "app_start.h"
#include "iocp_server.h"
#include "relay_settings.h"

class CIOCP_ServerView;
class DeliveryQueue;

class CMainFrame : public QMainWindow {
public:
    CMainFrame(const QString& programFolder, DeliveryQueue* queue);
    ~CMainFrame() override;

    enum class StartResult { kServing, kCannotListen, kStopped };
    // Starts the server (retrying a busy port for up to kPortRetryMs), registers the queue name
    // with the IPC component and starts the delivery thread. kCannotListen, with the reason on
    // stderr and in the debug log, when the port cannot be listened on; kStopped when a stop
    // signal comes while it waits for the port. Then nothing is registered or started.
    StartResult StartServer(const platform::StopSignalWait& stop);
    static void OnServerEvent(void* user, ClientContext* client, UINT event);

    // The show request of another start: lParam 3 allows and shows the window.
    intptr_t OnShowServerWindow(intptr_t wParam, intptr_t lParam);
    void OnSend();

    CIOCPServer& Server() { return m_server; }
    CIOCP_ServerView* View() const { return m_view; }
    const FrameSettings& Settings() const { return m_settings; }
    int VisibleFlag() const { return m_visibleFlag.load(); }
    int WriteCountFlag() const { return m_settings.writeCurrentClientCount; }
    bool IpcRegistered() const { return m_ipcRegistered; }

    void setVisible(bool visible) override;

    static constexpr int kPortRetryMs = 10000;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnCorvaneMessage(const class Variant& value);
    void BuildMenu();
    void StartDeliveryThread();
    void StopRelay();

    DeliveryQueue* m_queue;
    FrameSettings m_settings;
    CIOCPServer m_server;
    std::atomic<int> m_visibleFlag{0};
    std::thread m_delivery;
    bool m_ipcRegistered = false;
    bool m_stopped = false;
    CIOCP_ServerView* m_view = nullptr;
};

extern CMainFrame* g_pMainFrame;
