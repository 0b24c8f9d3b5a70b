// The close sequence of the settings window.
#include <QCloseEvent>
#include <QFile>

#include "XVGCode.h"
#include "file_copy.h"
#include "paths.h"
#include "remote/remote_editing.h"
#include "storage/switcher.h"
#include "window/main_layout.h"
#include "window/xvui_dlg.h"

void CXVUIDlg::closeEvent(QCloseEvent* event) {
    // The close box, the desktop layer's close request and SIGTERM all ask as the close button
    // does; the dialog ends only through the sequence below.
    event->ignore();
    OnBnClickedCancel();
}

void CXVUIDlg::OnBnClickedCancel() {
    if (m_bNetworkFailure == 1) {
        QDialog::reject();
        return;
    }
    const bool server = m_folders.serverMode;
    if (server && g_bPushDone != 0) {
        xvui::RemoteEditing::FinalClosePass(this, m_folders.server);
        return;
    }
    // A close under way (its question is up, or the run waits for its end) asks and sends
    // nothing more.
    if (m_closeUnderWay) return;
    m_closeUnderWay.emplace();
    if (m_bUiBuilt == 0 || (server && !m_remote)) {
        CloseBeforeEditing();
        return;
    }
    if (g_bSilentClose == 0) {
        int answer = 0;
        {
            const platform::CloseQuestion asking;
            answer = VXNMsg(24326, 24016, 0x3 | 0x20 /* Yes, No, Cancel; question */);
        }
        switch (answer) {
            case 2:
                m_closeUnderWay.reset();
                return;
            case 6:
                m_bSaveOnClose = 1;
                m_bDontApply = 0;
                break;
            case 7:
                m_bDontApply = 1;
                break;
            default:
                m_bDontApply = 0;
                break;
        }
    }
    g_bSilentClose = 0;
    m_bClosing = 1;
    if (server) {
        m_remote->FirstClosePass();
        return;
    }
    if (m_bSaveOnClose == 1) SaveAll();
    if (m_bDontApply != 1) {
        const QString copy = WorkingCopy();
        xvui::MakeWritable(copy);
        QFile::remove(copy);
        // The switcher reads the password from its command line: the line is never traced.
        WinExecWide(xvui::SwitcherRunCommand(m_folders.product, m_nProtectState, m_szPassword),
                    0 /* hidden */);
    }
    QDialog::reject();
}

void CXVUIDlg::CloseBeforeEditing() {
    // The settings are not in built pages yet (the start timer has not run, or a message of the
    // build is up): a save would replace every page's settings with nothing, and the switcher
    // would get a password never read. So nothing is asked and the run ends as after No; a build
    // under way stops when it resumes.
    g_bSilentClose = 0;
    m_bDontApply = 1;
    m_bClosing = 1;
    KillTimer(xvui::TIMER_START);
    if (!m_folders.serverMode) {
        QDialog::reject();
        return;
    }
    if (m_remote) {
        m_remote->FirstClosePass();
        return;
    }
    // Not opened yet: nothing is registered and nothing was asked of the client.
    xvui::RemoteEditing::FinalClosePass(this, m_folders.server);
}
