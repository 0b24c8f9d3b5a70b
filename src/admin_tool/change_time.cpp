/*
 * Runs the dialog that lists the clients' dates and times and sends one new date and time to them.
 * The first show event registers for answers, starts the sender thread and queues the query; a
 * one-time timer then fills the five edits from the local clock. Answers arrive as events, wait in
 * a deque and are parsed in batches on a zero timer, ending as rows of the list. Applying checks
 * the edits, copies them into the members and queues the change through the same sender.
 */
#include "change_time.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimerEvent>
#include <QTreeView>
#include <optional>
#include <system_error>

#include "admin_strings.h"
#include "ascii_case.h"
#include "client_rows.h"
#include "corvane.h"
#include "desktop.h"
#include "dialog_units.h"
#include "ipc_client.h"
#include "parse_it.h"
#include "prompts.h"
#include "trace.h"

namespace {

constexpr int kFillDelayMs = 100;

// Both ends belong to the range: UpdateData refuses a value below low or above high.
struct Range {
    unsigned low;
    unsigned high;
};
constexpr Range kYearRange{2006, 2100};
constexpr Range kMonthRange{1, 12};
constexpr Range kDayRange{1, 31};
constexpr Range kHourRange{0, 23};
constexpr Range kMinuteRange{0, 59};

// The pattern keeps signs and letters from being typed but accepts an empty edit and any number of
// digits, so UpdateData still has to check for both. The parent owns the edit, and the edit owns
// its validator.
QLineEdit* DigitsEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

}  // namespace

CChange_Time::CChange_Time(QWidget* parent, LocalClock clock)
    : QDialog(parent), m_clock(std::move(clock)) {
    // Calling an empty std::function throws, so FillFromLocalTime needs a clock here even when the
    // caller gave none.
    if (!m_clock) m_clock = [] { return QDateTime::currentDateTime(); };
    setObjectName("changeTimeDialog");
    setWindowTitle(QStringLiteral("클라이언트 시간 변경"));
    setFixedSize(DialogSize(this, 215, 210));
    const auto place = PlaceInDialogUnits;

    m_rows = new ClientRows(this);
    m_clientList = new QTreeView(this);
    m_clientList->setObjectName("clientList");
    m_clientList->setModel(m_rows);
    m_clientList->setRootIsDecorated(false);
    m_clientList->setUniformRowHeights(true);  // no row is measured to lay out the list
    m_clientList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_clientList->header()->setStretchLastSection(false);
    // The columns come with the query.
    m_clientList->setHeaderHidden(true);
    m_clientList->setColumnHidden(0, true);
    m_clientList->setColumnHidden(1, true);
    place(m_clientList, 7, 7, 200, 104);

    place(new QLabel(QStringLiteral("위의 리스트는 현재 클라이언트 컴퓨터에 적용되어 있는 날짜,"),
                     this),
          7, 119, 200, 8);
    place(
        new QLabel(QStringLiteral("시간입니다. 변경할 값을 입력 후 '모두 적용' 버튼을 클릭하세요."),
                   this),
        7, 131, 200, 8);
    place(new QLabel(QStringLiteral("변경된 날짜, 시간은 바로 적용되며 위의 리스트에서 확인 가능"),
                     this),
          7, 143, 200, 8);
    place(new QLabel(QStringLiteral("합니다."), this), 7, 155, 30, 8);

    m_yearEdit = DigitsEdit(this, "yearEdit");
    place(m_yearEdit, 34, 167, 19, 12);
    place(new QLabel(QStringLiteral("년"), this), 53, 168, 10, 8);
    m_monthEdit = DigitsEdit(this, "monthEdit");
    place(m_monthEdit, 64, 167, 19, 12);
    place(new QLabel(QStringLiteral("월"), this), 83, 168, 10, 8);
    m_dayEdit = DigitsEdit(this, "dayEdit");
    place(m_dayEdit, 94, 167, 19, 12);
    place(new QLabel(QStringLiteral("일"), this), 113, 168, 10, 8);
    m_hourEdit = DigitsEdit(this, "hourEdit");
    place(m_hourEdit, 124, 167, 19, 12);
    place(new QLabel(QStringLiteral("시"), this), 143, 168, 10, 8);
    m_minuteEdit = DigitsEdit(this, "minuteEdit");
    place(m_minuteEdit, 154, 167, 19, 12);
    place(new QLabel(QStringLiteral("분"), this), 173, 168, 10, 8);

    auto* apply = new QPushButton(QStringLiteral("모두 적용"), this);
    apply->setObjectName("applyButton");
    apply->setDefault(true);
    place(apply, 38, 189, 50, 14);
    auto* close = new QPushButton(QStringLiteral("종료"), this);
    close->setObjectName("closeButton");
    place(close, 123, 189, 50, 14);
    connect(apply, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // Needs all five edits to exist. It shows the members' starting values, year 0 and 1 for the
    // rest, until the fill timer replaces them; applying before that stops at the year, since 0 is
    // below 2006.
    UpdateData(false);
    platform::desktop::Publish(this);  // findable by its title, closable by request
}

CChange_Time::~CChange_Time() {
    m_sender.Stop();
    if (m_registered) {
        // An exception that left the destructor would end the program, so a failed unregistration
        // is only traced.
        try {
            DisconnectIPC();
        } catch (const std::exception& e) {
            platform::Trace(QStringLiteral("VXT_Date: unregister failed: %1")
                                .arg(QString::fromLocal8Bit(e.what())));
        }
        m_registered = false;
    }
}

void CChange_Time::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_initialised) return;
    // A dialog gets a show event each time it is shown again. The flag is set before the setup
    // runs, so registration, thread start and query are tried once, even if the setup fails.
    m_initialised = true;
    OnInitDialog();
}

bool CChange_Time::OnInitDialog() {
    try {
        // Registering comes before the query, so that the first answers already find a receiver.
        // If this throws, m_registered stays false and the destructor has nothing to unregister.
        ConnectIPC(QString::fromUtf16(kDateTimeRegistration), this);
        m_registered = true;
    } catch (const std::exception& e) {
        // Sends need no registration: the dialog works on, it only hears no answers.
        platform::Trace(
            QStringLiteral("VXT_Date: register failed: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    // A dialog opened after another one closed starts afresh.
    if (!m_sender.Start()) return false;
    QueryClientDateTime();
    m_fillTimer = startTimer(kFillDelayMs);
    return true;
}

// Shows the headers and columns that the constructor hid, before any answer is there, then queues
// "VXT_GET_DATETIME(VXTSvr,VXT_Date,*,VXCLIENT)" with no body after the ")".
void CChange_Time::QueryClientDateTime() {
    m_rows->SetHeaders({LoadToolString(IDS_COLUMN_COMPUTER), LoadToolString(IDS_COLUMN_DATETIME)});
    m_clientList->setHeaderHidden(false);
    m_clientList->setColumnHidden(0, false);
    m_clientList->setColumnHidden(1, false);
    m_clientList->setColumnWidth(0, 100);
    m_clientList->setColumnWidth(1, 200);
    SendToRelay(QStringLiteral("%1(VXTSvr,%2,*,%3)")
                    .arg(QStringLiteral("VXT_GET_DATETIME"),
                         QString::fromUtf16(kDateTimeRegistration), QStringLiteral("VXCLIENT")));
}

void CChange_Time::timerEvent(QTimerEvent* e) {
    // Qt timers repeat until killed, and a second fill would overwrite what the user has typed
    // since. The id goes back to 0 because Qt may give a killed timer's id to a later one.
    if (m_fillTimer != 0 && e->timerId() == m_fillTimer) {
        FillFromLocalTime();
        killTimer(m_fillTimer);
        m_fillTimer = 0;
    }
    if (e->timerId() == m_replyTimer.timerId()) HandleWaitingReplies();
    QDialog::timerEvent(e);
}

void CChange_Time::FillFromLocalTime() {
    // The clock is read once, so the five values belong to the same moment even when the hour or
    // the day is just changing.
    const QDateTime now = m_clock();
    m_year = unsigned(now.date().year());
    m_month = unsigned(now.date().month());
    m_day = unsigned(now.date().day());
    m_hour = unsigned(now.time().hour());
    m_minute = unsigned(now.time().minute());
    UpdateData(false);
}

void CChange_Time::accept() {
    OnOK();  // Enter in an edit: the default button, which never closes the dialog
}

// Nothing is queued unless all five edits pass. Numbers go out without leading zeros: year 2030,
// month 4, day 9, hour 8 and minute 5 give the body "DATE=2030:4:9:8:5". The first arg call fills
// %1 to %3, and each later one fills the lowest marker left, so their order must stay year to
// minute.
void CChange_Time::OnOK() {
    if (!UpdateData(true)) return;
    SendToRelay(QStringLiteral("%1(VXTSvr,%2,*,%3)DATE=%4:%5:%6:%7:%8")
                    .arg(QStringLiteral("VXT_SET_DATETIME"),
                         QString::fromUtf16(kDateTimeRegistration), QStringLiteral("VXCLIENT"))
                    .arg(m_year)
                    .arg(m_month)
                    .arg(m_day)
                    .arg(m_hour)
                    .arg(m_minute));
}

bool CChange_Time::UpdateData(bool saveAndValidate) {
    struct Field {
        QLineEdit* edit;
        unsigned* value;
        Range range;
    };
    const Field fields[] = {{m_monthEdit, &m_month, kMonthRange},
                            {m_dayEdit, &m_day, kDayRange},
                            {m_hourEdit, &m_hour, kHourRange},
                            {m_minuteEdit, &m_minute, kMinuteRange},
                            {m_yearEdit, &m_year, kYearRange}};
    // Values are stored one by one, so after a failure the fields before the failing one already
    // hold their new values. That does no harm to a later send, which reads every edit again.
    for (const Field& f : fields) {
        if (!saveAndValidate) {
            f.edit->setText(QString::number(*f.value));
            continue;
        }
        bool ok = false;
        // The conversion fails for an empty edit and for a number too large for unsigned, such as
        // 99999999999; both get the number message. A year of 1999 converts and gets the range
        // message instead.
        const unsigned value = f.edit->text().trimmed().toUInt(&ok);
        std::optional<prompt::MessageRequest> problem;
        if (!ok) {
            problem = prompt::UnsignedNumberMessage(QStringLiteral("parse-uint"));
        } else if (value < f.range.low || value > f.range.high) {
            problem =
                prompt::RangeMessage(f.range.low, f.range.high, QStringLiteral("parse-int-range"));
        }
        if (problem) {
            prompt::Current().Message(*problem);
            f.edit->setFocus();
            f.edit->selectAll();
            return false;
        }
        *f.value = value;
    }
    return true;
}

void CChange_Time::SendToRelay(const QString& text) {
    // Every request goes through the sender thread, so the UI never waits for the relay.
    auto item = std::make_unique<QueueItem>();
    if (item->SetText(QString::fromUtf16(kRelayRegistration), text) != 0) return;
    // Push reports by its result whether it took the item. A request it refuses is dropped with a
    // trace line, and the callers are not told.
    if (!m_sendQueue.Push(std::move(item))) {
        platform::Trace(QStringLiteral("VXT_Date: send queue full"));
    }
}

bool CChange_Time::event(QEvent* e) {
    if (e->type() == CorvaneMessageType()) {
        const Variant& value = static_cast<CorvaneMessageEvent*>(e)->Value();
        if (value.IsText() && !value.Text().isEmpty()) {
            // Only queued here: a burst of answers must not hold the window for its whole length.
            m_waitingReplies.push_back(value.Text());
            // The timer keeps firing while answers wait, so later arrivals just join the deque; it
            // is started again only after HandleWaitingReplies has emptied the deque and stopped
            // it.
            if (!m_replyTimer.isActive()) m_replyTimer.start(0, this);
        }
    }
    return QDialog::event(e);
}

// Takes up to kRepliesPerBatch answers per timer tick and tells the views once at the end. With
// 600 waiting and no new arrivals, three ticks handle 256, 256 and 88, and the third stops the
// timer.
void CChange_Time::HandleWaitingReplies() {
    const int before = m_rows->rowCount();
    for (int n = 0; n < kRepliesPerBatch && !m_waitingReplies.empty(); ++n) {
        // The text is moved out before the pop because ParseOneReply works on views into it, which
        // need the string to stay alive.
        const QString text = std::move(m_waitingReplies.front());
        m_waitingReplies.pop_front();
        ParseOneReply(text);
        ++m_repliesHandled;
    }
    m_rows->FlushChanges();
    if (m_waitingReplies.empty()) m_replyTimer.stop();
    if (platform::TraceEnabled() && (m_rows->rowCount() != before || m_waitingReplies.empty())) {
        platform::Trace(
            QStringLiteral("VXT_Date: %1 rows, %2 answers handled, %3 waiting, current %4")
                .arg(m_rows->rowCount())
                .arg(m_repliesHandled)
                .arg(m_waitingReplies.size())
                .arg(m_clientList->currentIndex().row()));
    }
}

void CChange_Time::SayRefused() {
    // One flag covers names and values for the dialog's whole life, so a stream of oversized
    // answers writes one line instead of one each.
    if (m_saidRefused) return;
    m_saidRefused = true;
    platform::Report(QStringLiteral(
                         "refused a client's date answer longer than its fields (a computer name "
                         "of at most %1 characters, values of at most %2); later ones are dropped "
                         "without a word")
                         .arg(kMaxNameChars)
                         .arg(kMaxValueChars));
}

void CChange_Time::ParseReply(const QString& text) {
    ParseOneReply(text);
    m_rows->FlushChanges();
}

void CChange_Time::ParseOneReply(const QString& text) {
    // Both answer words have 20 characters: any other text before the first "(" is no answer.
    constexpr QStringView kWords[] = {u"VXT_GET_DATETIME_REP", u"VXT_SET_DATETIME_REP"};
    constexpr qsizetype kWordChars = 20;
    const QStringView view(text);
    // The length test must come first: the "(" is looked for at index 20, which exists only in a
    // text of at least 21 characters.
    if (view.size() <= kWordChars || view[kWordChars] != u'(') return;
    const QStringView command = view.left(kWordChars);
    if (!EqualsIgnoringAsciiCase(command, kWords[0]) &&
        !EqualsIgnoringAsciiCase(command, kWords[1])) {
        return;
    }
    // Unlike the relay's own parser, the header ends at the first ")" after two commas. Field 1
    // is the computer name; the scan never goes further than the fields can hold.
    constexpr qsizetype kMaxHeaderChars = 1024;  // the name and the three addressing fields
    const qsizetype open = kWordChars;
    const qsizetype scanEnd = std::min(view.size(), open + 1 + kMaxHeaderChars);
    int commas = 0;
    qsizetype nameEnd = -1, close = -1;
    // Finds the first comma, which ends the name, and the ")" that ends the header. A ")" before
    // the second comma is skipped, so a computer name such as "PC(1)" stays whole.
    for (qsizetype i = open + 1; i < scanEnd; ++i) {
        if (view[i] == u',') {
            if (++commas == 1) nameEnd = i;
        } else if (view[i] == u')' && commas >= 2) {
            close = i;
            break;
        }
        // A name of exactly kMaxNameChars has its comma at this distance, and commas is then
        // already 1. Still 0 here means that the name is too long.
        if (commas == 0 && i - open > kMaxNameChars) break;
    }
    if (close < 0) {
        // No body: no row, unless the scan stopped at a bound before the text ended.
        const bool cut = (commas == 0 && nameEnd < 0 && view.size() - open - 1 > kMaxNameChars) ||
                         scanEnd < view.size();
        // A text that merely ends early, such as "VXT_GET_DATETIME_REP(PC7", is dropped without a
        // report.
        if (cut) SayRefused();
        return;
    }
    // A found ")" implies two commas, so nameEnd is set. For "(PC7," open is 20 and nameEnd is 24,
    // which gives 3 characters from index 21.
    const QStringView name = view.mid(open + 1, nameEnd - open - 1);
    const QStringView body = view.mid(close + 1);
    // The five values; what follows the fifth is not read.
    qsizetype start = 0, used = body.size();
    for (int field = 0; field < 5; ++field) {
        // The search window is one character longer than a value may be, so the colon after a
        // value of exactly 256 characters is still found. Without a colon the value runs to the
        // end of the body, and the length test below decides whether it fits.
        const qsizetype colon =
            body.left(std::min(body.size(), start + kMaxValueChars + 1)).indexOf(u':', start);
        const qsizetype end = colon < 0 ? body.size() : colon;
        if (end - start > kMaxValueChars) {
            SayRefused();
            return;
        }
        if (colon < 0) break;
        start = colon + 1;
        // A colon after the fifth value cuts off the rest: in "2030:4:9:8:5:x" it stands at index
        // 12, so "2030:4:9:8:5" is passed on.
        if (field == 4) used = colon;
    }
    UpdateClientRow(name.toString(), body.left(used));
}

// An answer with an empty name or body makes no row. "2030:4:9:8:5" is shown as "2030년 4월 9일 8시
// 5분".
void CChange_Time::UpdateClientRow(const QString& name, QStringView body) {
    if (name.isEmpty() || body.isEmpty()) return;
    const CParseIt parts(body, u":");
    QString values[5];
    // Fields count from 1. One that the body lacks leaves its string empty, so a short answer
    // still gets a row, with gaps before the units.
    for (int i = 0; i < 5; ++i) parts.GetCString(i + 1, values[i]);
    m_rows->Update(name, FormatStrings(LoadToolString(IDS_ROW_DATETIME),
                                       {values[0], values[1], values[2], values[3], values[4]}));
}
