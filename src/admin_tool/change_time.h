#pragma once
// "클라이언트 시간 변경": asks every client agent, through the relay, for its date and time,
// lists each answer in one row per computer, and sends one date and time to every client.
//
// Requests go through the dialog's send queue to its sender thread, which hands them to the
// relay's registration "vmqsvr"; answers come back to the registration "VXT_Date" as
// Corvane_Message events on the UI thread. Every operation here runs on the UI thread; the
// sender thread only pops the queue and sends.

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <functional>

#include "delivery_queue.h"
#include "sender_thread.h"

class QLineEdit;
class QTreeWidget;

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

    // A received text: an answer to the query or to a change updates its client's row.
    void ParseReply(const QString& text);
    // Shows body ("year:month:day:hour:minute") in the row of name, adding the row when new.
    void UpdateClientRow(const QString& name, const QString& body);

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
    void ReorderRows();

    LocalClock m_clock;
    DeliveryQueue m_sendQueue{kProgramQueueMaximum};
    SenderThread m_sender{m_sendQueue, QStringLiteral("VXT_Date")};  // after the queue: goes first
    QTreeWidget* m_clientList;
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
