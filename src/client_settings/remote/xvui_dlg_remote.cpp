// The settings window in server mode: the remote-editing run and the pages' data for the client.
#include "page_message.h"
#include "remote/remote_editing.h"
#include "start_checks.h"
#include "window/xvui_dlg.h"
#include "xvui_app.h"

// m_remote is set before Open runs, so code reached from inside Open already finds the run.
void CXVUIDlg::OpenRemoteEditing() {
    m_remote = std::make_unique<xvui::RemoteEditing>(this, g_szClientName, m_folders.server,
                                                     xvui::OwnComputerName());
    m_remote->Open();
}

bool CXVUIDlg::event(QEvent* event) {
    if (event->type() == PageMessageEvent::EventType()) {
        auto* message = static_cast<PageMessageEvent*>(event);
        if (message->message == WM_PAGE_SEND_TO_CLIENT) {
            // The page passes the address of its bytes in lParam and their count in wParam. The
            // result goes back inside the event: 0 when there is no run or the address is null,
            // else the answer of HandOver.
            message->result = m_remote && message->lParam != 0
                                  ? m_remote->HandOver(QByteArrayView(
                                        reinterpret_cast<const char*>(message->lParam),
                                        qsizetype(message->wParam)))
                                  : 0;
            return true;
        }
    }
    return QDialog::event(event);
}
