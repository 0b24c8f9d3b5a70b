#pragma once
// The settings window's side of a server-mode run: it opens the connection to the edited
// client, builds the window when the client's catalogue has come, hands records to the pages
// and page data to the client, and carries the two close passes (pushes, then unregistration
// and the end announcement). Threads: the UI thread only.

#include <QBasicTimer>
#include <QObject>
#include <memory>

#include "remote/remote_session.h"

class CXVUIDlg;

// The push has run: the next close is the final one.
extern int g_bPushDone;

namespace xvui {

// Hands the settings password to the window "_PCVESTRA*SERVER30_" of the product's server
// program (copy-data number 10, UTF-16 with its terminator). Only a window whose process runs
// an executable of serverFolder counts; none, or a refusal, shows a message. The password is
// never traced.
void HandPasswordToServer(const QString& serverFolder, const QString& password);

class RemoteEditing : public QObject, private RemoteHost {
public:
    static constexpr int kAfterPushMs = 2000;
    static constexpr int kExceptSettleMs = 3000;

    RemoteEditing(CXVUIDlg* dialog, const QString& clientName, const QString& serverFolder,
                  const QString& computerName);
    ~RemoteEditing() override;

    // The opening: registers and asks the client for its files. A failed registration ends the
    // run as the time-out does.
    void Open();
    // The first close pass, after the close question: saves when asked, pushes when the last
    // save succeeded (both only once the window was built with the client's settings), and
    // unregisters 2 s later. The dialog is closing from then on, so the run starts nothing.
    void FirstClosePass();
    // The final close pass: the end announcement, then the dialog ends.
    static void FinalClosePass(CXVUIDlg* dialog, const QString& serverFolder);

    // A page's data for the client; 1, or 0 when refused.
    int HandOver(QByteArrayView data) { return m_session.HandOver(data); }

    RemoteSession& Session() { return m_session; }
    // Tests shorten the waits.
    int afterPushMs = kAfterPushMs;
    int exceptSettleMs = kExceptSettleMs;

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    void RecordForPages(const RecordHead& head, const char* data) override;
    void CatalogArrived() override;
    void ClientSilent() override;
    void OnCatalogArrived();

    CXVUIDlg* m_dialog;
    QString m_serverFolder;
    RemoteSession m_session;
    QBasicTimer m_closeAfterPush;
};

}  // namespace xvui
