/*
 * Drives the settings window through a run that edits another computer's client. Open registers
 * the session and then waits; the catalogue's arrival builds the window, while silence or a failed
 * registration shows a message and closes it. Closing takes two passes: FirstClosePass saves and
 * pushes, a timer then sets g_bPushDone and closes the dialog again, and FinalClosePass announces
 * the end. Work that closes or builds the dialog is queued to the event loop, so the handler that
 * asked for it returns first.
 */
#include "remote/remote_editing.h"

#include <QFile>
#include <QFileInfo>
#include <QTimerEvent>
#include <cstring>

#include "XVDialog.h"
#include "XVGCode.h"
#include "XVRes.h"
#include "desktop.h"
#include "file_copy.h"
#include "page_message.h"
#include "paths.h"
#include "program_strings.h"
#include "prompts.h"
#include "trace.h"
#include "window/xvui_dlg.h"

int g_bPushDone = 0;

namespace xvui {
namespace {

constexpr unsigned kOkExclamation = 0x0 | 0x30;

}  // namespace

void HandPasswordToServer(const QString& serverFolder, const QString& password) {
    const auto window = platform::desktop::FindWindow(QStringLiteral("_PCVESTRA*SERVER30_"));
    const QString exe = window ? platform::desktop::WindowExecutable(*window) : QString();
    const QString folder = QFileInfo(serverFolder).canonicalFilePath();
    // Both sides are canonical paths, so links and relative parts do not upset the comparison.
    // canonicalFilePath gives an empty string for a folder that does not exist, and the isEmpty
    // tests keep two empty paths from passing as a match.
    if (exe.isEmpty() || folder.isEmpty() || QFileInfo(exe).canonicalPath() != folder) {
        VXNMsg(QStringLiteral("Can't find server."), QString(), kOkExclamation);
        return;
    }
    // The size is in bytes, two per UTF-16 unit: a password of 4 units gives 8 bytes, and the
    // terminator makes it 10.
    QByteArray data(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    data.append(2, '\0');
    const auto result = platform::desktop::SendCopyData(*window, 10, data);
    if (!result || *result == 0) {
        VXNMsg(QStringLiteral("Password modify failed."), QString(), kOkExclamation);
    }
}

RemoteEditing::RemoteEditing(CXVUIDlg* dialog, const QString& clientName,
                             const QString& serverFolder, const QString& computerName)
    : m_dialog(dialog),
      m_serverFolder(serverFolder),
      m_session(clientName, serverFolder, computerName, this) {}

RemoteEditing::~RemoteEditing() = default;

void RemoteEditing::Open() {
    m_dialog->hide();
    TerminateProgram(m_serverFolder + QStringLiteral("xvui_s.exe"));
    m_dialog->setWindowTitle(QString::fromUtf16(LoadStringDLLW(24114)));
    if (!m_session.Open()) ClientSilent();
}

void RemoteEditing::RecordForPages(const RecordHead& head, const char* data) {
    // Pages receive the address of this local copy, so it is valid only until this function
    // returns; a page that needs the head later must copy it.
    PeerRecord copy;
    std::memcpy(&copy, head.bytes.data(), sizeof copy);
    for (const PageRecord& slot : m_dialog->Pages()) {
        if (slot.page == nullptr) continue;
        SendPageMessage(slot.page, WM_PAGE_CLIENT_RECORD, quintptr(&copy), qintptr(data));
    }
}

void RemoteEditing::CatalogArrived() {
    // Built from the event loop, as the reception that wrote the files is still running.
    QMetaObject::invokeMethod(
        this, [this] { OnCatalogArrived(); }, Qt::QueuedConnection);
}

void RemoteEditing::OnCatalogArrived() {
    if (m_dialog->Closing()) return;  // too late: the run is ending
    m_session.SendToClient(WinVerRequestRecord());
    // Value 0 marks the start of editing here; FinalClosePass broadcasts the same message name
    // with 1 at the end.
    platform::desktop::BroadcastMessage(QString::fromLatin1(kHideMessageName), 0, 0);
    m_dialog->BuildUserInterface();
}

void RemoteEditing::ClientSilent() {
    // The program's own text, not the string library's: that one has no 131.
    prompt::MessageRequest message;
    message.text = ProgramString(IDS_NETWORK_UNSTABLE);
    message.type = kOkExclamation;
    message.key = QString::number(IDS_NETWORK_UNSTABLE);
    prompt::Current().Message(message);
    g_bSilentClose = 1;
    m_dialog->m_bNetworkFailure = 1;
    QMetaObject::invokeMethod(
        m_dialog, [d = m_dialog] { d->close(); }, Qt::QueuedConnection);
}

void RemoteEditing::FirstClosePass() {
    m_session.StopWatchdog();  // a silent client no longer matters
    m_dialog->hide();
    // Only settings that were loaded into built pages are the client's: a save before that
    // would replace every one of its functions' settings with nothing.
    if (m_dialog->UiBuilt()) {
        if (m_dialog->m_bSaveOnClose == 1) m_dialog->SaveAll();
        // Tested after SaveAll, so that the result of a save made in this pass decides about the
        // push. Without a save in this pass, an earlier successful one still counts.
        if (m_dialog->m_bDataFileSaved == 1) {
            m_session.PushCatalog(CheckVXUIVersionIsNT() != 0);
            // This blocks the UI thread for exceptSettleMs, 3000 by default, which is why the
            // dialog is hidden first.
            m_session.PushExceptionList(std::chrono::milliseconds(exceptSettleMs));
            m_session.PushDataFile();
        }
    }
    // Started even when nothing was saved or pushed, because the timer is what leads to the final
    // pass. With the default waits, a full push takes about 3 s of blocking and then 2 s here,
    // during which the event loop runs again.
    m_closeAfterPush.start(afterPushMs, this);
}

void RemoteEditing::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_closeAfterPush.timerId()) {
        QObject::timerEvent(e);
        return;
    }
    // A QBasicTimer repeats until stopped, so without this the session would be closed again every
    // afterPushMs.
    m_closeAfterPush.stop();
    // Both flags are set before the close is queued, so the close handling already sees them.
    g_bPushDone = 1;
    g_bSilentClose = 1;
    m_session.Close();  // a failure is traced; the final pass runs all the same
    QMetaObject::invokeMethod(
        m_dialog, [d = m_dialog] { d->close(); }, Qt::QueuedConnection);
}

void RemoteEditing::FinalClosePass(CXVUIDlg* dialog, const QString& serverFolder) {
    platform::desktop::BroadcastMessage(QString::fromLatin1(kHideMessageName), 1,
                                        dialog->m_bDontApply == 1 ? 0 : 1);
    const QString temp =
        platform::paths::ResolveCaseInsensitive(serverFolder + QStringLiteral("XVDlg_s.ini.temp"));
    // Made writable first, since Windows refuses to delete a read-only file.
    MakeWritable(temp);
    QFile::remove(temp);
    // The qualified call runs QDialog's own reject and bypasses any override in the dialog's
    // class.
    dialog->QDialog::reject();
}

}  // namespace xvui
