#pragma once
// "클라이언트 시간 변경": asks every client agent, through the relay, for its date and time,
// lists each answer in one row per computer, and sends one date and time to every client.
//
// Requests go through the dialog's send queue to its sender thread, which hands them to the
// relay's registration "vmqsvr"; answers come back to the registration "VXT_Date" as
// Corvane_Message events on the UI thread. Every operation here runs on the UI thread; the
// sender thread only pops the queue and sends.

#include <QBasicTimer>
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <deque>
#include <functional>

#include "client_name.h"
#include "delivery_queue.h"
#include "sender_thread.h"

class ClientRows;
class QLineEdit;
class QTreeView;

// Requests always go to this registration, whatever name the relay was configured with.
inline constexpr char16_t kRelayRegistration[] = u"vmqsvr";
inline constexpr char16_t kDateTimeRegistration[] = u"VXT_Date";

class CChange_Time : public QDialog {
public:
    // The server PC's local date and time; tests pass their own.
    using LocalClock = std::function<QDateTime()>;

    explicit CChange_Time(QWidget* parent = nullptr, LocalClock clock = {});
    // Stops the sender thread (bounded: a send still in flight after the wait is cut off and
    // what was not sent is said on stderr), then ends the registration when there is one.
    ~CChange_Time() override;

    // A computer name is listed when the relay could register it (UTF-16 units, as the relay
    // counts). The five values of a date are shown as they are; real ones have four digits at
    // most, so this bound only keeps a hostile answer from filling the list with megabytes. An
    // answer with a longer name or value is refused whole.
    static constexpr qsizetype kMaxNameChars = kMaxClientNameUnits;
    static constexpr qsizetype kMaxValueChars = 256;
    // Answers that arrive together are handled this many at a time, with the event loop run
    // between two batches, so that the window answers while thousands pour in.
    static constexpr int kRepliesPerBatch = 256;

    // A received text: an answer to the query or to a change updates its client's row.
    void ParseReply(const QString& text);

    bool Registered() const { return m_registered; }
    bool SenderRunning() const { return m_sender.Running(); }

protected:
    bool event(QEvent* e) override;  // Corvane_Message
    void showEvent(QShowEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void accept() override;  // "모두 적용": sends and stays open

private:
    bool OnInitDialog();
    void QueryClientDateTime();
    void FillFromLocalTime();
    void OnOK();
    void SendToRelay(const QString& text);
    // false: members into the edits. true: edits into the members with their range checks, in
    // the order month, day, hour, minute, year; false at the first failure, after its message
    // (a prompt).
    bool UpdateData(bool saveAndValidate);
    // ParseReply without telling the views of an updated row (the batch does, once).
    void ParseOneReply(const QString& text);
    // Shows body ("year:month:day:hour:minute", no value longer than kMaxValueChars) in the row
    // of name, adding the row when new.
    void UpdateClientRow(const QString& name, QStringView body);
    // The next batch of waiting answers; the timer stops once none wait.
    void HandleWaitingReplies();
    void SayRefused();

    LocalClock m_clock;
    DeliveryQueue m_sendQueue{kProgramQueueMaximum};
    SenderThread m_sender{m_sendQueue, QStringLiteral("VXT_Date")};  // after the queue: goes first
    ClientRows* m_rows;
    QTreeView* m_clientList;
    std::deque<QString> m_waitingReplies;
    QBasicTimer m_replyTimer;  // zero interval while answers wait
    qint64 m_repliesHandled = 0;
    bool m_saidRefused = false;
    QLineEdit* m_yearEdit;
    QLineEdit* m_monthEdit;
    QLineEdit* m_dayEdit;
    QLineEdit* m_hourEdit;
    QLineEdit* m_minuteEdit;
    unsigned m_month = 1;
    unsigned m_day = 1;
    unsigned m_hour = 1;
    unsigned m_minute = 1;
    unsigned m_year = 0;
    bool m_initialised = false;
    bool m_registered = false;
    int m_fillTimer = 0;  // timer 1: the edits take the local time once, 100 ms after opening
};
