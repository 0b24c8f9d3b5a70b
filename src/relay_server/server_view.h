#pragma once
// The relay's console: worker counts, the total count, one row per connected client with its
// counters and connect time, Show!!/Hide for one agent's window, and Echo Mode. It runs the
// counter refresh (101), the client-count file (953) and the periodic restart (4561).
//
// Threads: UI thread, except AddClient and RemoveClient, which may be called from any thread
// and pass their work to the UI thread without waiting.

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <mutex>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
struct ClientContext;

class CIOCP_ServerView : public QWidget {
public:
    static constexpr int kTimerRefresh = 101;
    static constexpr int kTimerClientCount = 953;
    static constexpr int kTimerRestart = 4561;

    explicit CIOCP_ServerView(QWidget* parent);

    void OnInitialUpdate();
    void AddClient(ClientContext* client);
    void RemoveClient(ClientContext* client);
    void OnTimer(int timer);
    void OnShowClient();
    void OnHideClient();
    void OnEchoMode();
    void StopCounterTimer();

    int RestartPeriod() const { return m_restartPeriod; }
    // For tests: shorter periods than the minute and four seconds of a real run.
    void SetTimerPeriods(int refreshMs, int clientCountMs);
    // For tests: the time the connect column and the count file use.
    void SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // The width at which the client list shows every column whole, room for its scroll bar
    // included.
    int WidthForAllColumns() const;
    QTreeWidget* List() const { return m_list; }
    QLabel* TotalCount() const { return m_totalCount; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Row {
        ClientContext* client;
        QString key;
        QString address;
    };
    // Work from other threads, run on the UI thread in the order it was posted. The inbox is
    // a plain mutex-guarded list, so that every hand-over is visible to ThreadSanitizer.
    void Post(std::function<void()> work);
    void DrainInbox();
    void AddRow(const Row& row);
    void RemoveRow(ClientContext* client);
    void SendVisibility(const char* body);
    QString Stamp() const;

    QLabel* m_threadCount;
    QLabel* m_busyCount;
    QLabel* m_totalCount;
    QCheckBox* m_echo;
    QLineEdit* m_comName;
    QPushButton* m_show;
    QPushButton* m_hide;
    QTreeWidget* m_list;
    QTimer* m_refresh;
    QTimer* m_clientCount;
    QTimer* m_restart;
    int m_restartPeriod = 0;
    std::function<QDateTime()> m_clock;
    std::mutex m_inboxLock;
    std::vector<std::function<void()>> m_inbox;
};

// Starts a program from a command line (the program path alone, or quoted with arguments).
// Returns 32 when the process was created, 0 when not.
int LaunchProcess(const QString& commandLine, int showMode, bool inheritHandles);
