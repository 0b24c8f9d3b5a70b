// The date/time dialog's requests: the query at opening, the local time in the edits, a change
// sent with "모두 적용" or refused with the range message, and the close.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "admin_fixture.h"
#include "change_time.h"
#include "corvane_folder.h"
#include "ipc_client.h"
#include "sender.h"
#include "stderr_capture.h"
#include "unique_fd.h"

namespace {

const QString kQuery = "VXT_GET_DATETIME(VXTSvr,VXT_Date,*,VXCLIENT)";

class ChangeTimeTest : public AdminToolTest {
protected:
    // A shown dialog whose local clock reads 2009-03-07 14:05:33.
    std::unique_ptr<CChange_Time> Open() {
        auto dialog = std::make_unique<CChange_Time>(
            nullptr, [] { return QDateTime(QDate(2009, 3, 7), QTime(14, 5, 33)); });
        dialog->show();
        return dialog;
    }
    void SetEdits(CChange_Time* d, const QStringList& ymdhm) {
        const char* names[] = {"yearEdit", "monthEdit", "dayEdit", "hourEdit", "minuteEdit"};
        for (int i = 0; i < 5; ++i) Edit(d, names[i])->setText(ymdhm[i]);
    }
    QStringList EditTexts(CChange_Time* d) {
        QStringList out;
        for (const char* n : {"yearEdit", "monthEdit", "dayEdit", "hourEdit", "minuteEdit"}) {
            out << Edit(d, n)->text();
        }
        return out;
    }
    RecordingPrompts prompts;
    prompt::ScopedPrompts scope{prompts};
};

TEST_F(ChangeTimeTest, OpeningAsksEveryClientOnceAndShowsTheLocalTimeAfterwards) {
    LocalApp* relay = StandIn();
    auto dialog = Open();
    EXPECT_EQ(EditTexts(dialog.get()), QStringList({"0", "1", "1", "1", "1"}));
    ASSERT_TRUE(WaitUntil([&] { return !relay->received.empty(); }));
    EXPECT_TRUE(dialog->Registered());
    EXPECT_TRUE(IsRegistered("VXT_Date"));
    ASSERT_TRUE(WaitUntil([&] { return EditTexts(dialog.get())[0] == "2009"; }));
    EXPECT_EQ(EditTexts(dialog.get()), QStringList({"2009", "3", "7", "14", "5"}));
    const QAbstractItemModel* list = dialog->findChild<QTreeView*>("clientList")->model();
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->headerData(0, Qt::Horizontal).toString(), "컴퓨터 이름");
    EXPECT_EQ(list->headerData(1, Qt::Horizontal).toString(), "현재 클라이언트 날짜 , 시간");
    QTest::qWait(150);  // the fill happens once, the query too
    EXPECT_EQ(Texts(*relay), QStringList{kQuery});
}

TEST_F(ChangeTimeTest, ApplySendsTheEditedDateToEveryClientAndEnterDoesTheSame) {
    LocalApp* relay = StandIn();
    auto dialog = Open();
    ASSERT_TRUE(WaitUntil([&] { return EditTexts(dialog.get())[0] == "2009"; }));
    dialog->findChild<QPushButton*>("applyButton")->click();
    SetEdits(dialog.get(), {"2010", "02", "31", "0", "59"});  // the day is not checked by month
    QTest::keyClick(Edit(dialog.get(), "minuteEdit"), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return relay->received.size() == 3; }));
    EXPECT_EQ(Texts(*relay),
              QStringList({kQuery, "VXT_SET_DATETIME(VXTSvr,VXT_Date,*,VXCLIENT)DATE=2009:3:7:14:5",
                           "VXT_SET_DATETIME(VXTSvr,VXT_Date,*,VXCLIENT)DATE=2010:2:31:0:59"}));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(ChangeTimeTest, AValueOutOfRangeShowsTheRangeMessageAndSendsNothing) {
    const struct {
        QStringList edits;  // year, month, day, hour, minute
        QString message;
        const char* focus;
    } cases[] = {
        {{"2009", "13", "7", "14", "5"}, "1에서 12 사이의 정수를 입력하십시오.", "monthEdit"},
        {{"2009", "0", "7", "14", "5"}, "1에서 12 사이의 정수를 입력하십시오.", "monthEdit"},
        {{"2009", "3", "32", "14", "5"}, "1에서 31 사이의 정수를 입력하십시오.", "dayEdit"},
        {{"2009", "3", "0", "14", "5"}, "1에서 31 사이의 정수를 입력하십시오.", "dayEdit"},
        {{"2009", "3", "7", "24", "5"}, "0에서 23 사이의 정수를 입력하십시오.", "hourEdit"},
        {{"2009", "3", "7", "14", "60"}, "0에서 59 사이의 정수를 입력하십시오.", "minuteEdit"},
        {{"2005", "3", "7", "14", "5"}, "2006에서 2100 사이의 정수를 입력하십시오.", "yearEdit"},
        {{"2101", "3", "7", "14", "5"}, "2006에서 2100 사이의 정수를 입력하십시오.", "yearEdit"},
        // Month is checked before year, year last.
        {{"1999", "13", "7", "14", "5"}, "1에서 12 사이의 정수를 입력하십시오.", "monthEdit"},
        {{"2009", "", "7", "14", "5"}, "양의 정수를 입력하십시오.", "monthEdit"},
        {{"2009", "3", "7", "14", "99999999999"}, "양의 정수를 입력하십시오.", "minuteEdit"},
    };
    LocalApp* relay = StandIn();
    auto dialog = Open();
    ASSERT_TRUE(WaitUntil([&] { return EditTexts(dialog.get())[0] == "2009"; }));
    ASSERT_TRUE(WaitUntil([&] { return relay->received.size() == 1; }));
    dialog->activateWindow();
    for (const auto& c : cases) {
        prompts.messages.clear();
        SetEdits(dialog.get(), c.edits);
        dialog->findChild<QPushButton*>("applyButton")->click();
        EXPECT_EQ(prompts.messages, QStringList{c.message}) << c.edits.join(u' ').toStdString();
        EXPECT_EQ(QApplication::focusWidget(), Edit(dialog.get(), c.focus)) << c.focus;
        EXPECT_TRUE(dialog->isVisible());
    }
    QTest::qWait(100);
    EXPECT_EQ(Texts(*relay), QStringList{kQuery});
}

// Enter presses the focused button: reached with Tab, "종료" closes the dialog and sends no
// change to the clients; the default button is only for Enter in an edit.
TEST_F(ChangeTimeTest, EnterOnTheFocusedCloseButtonClosesAndSendsNothing) {
    LocalApp* relay = StandIn();
    auto dialog = Open();
    ASSERT_TRUE(WaitUntil([&] { return EditTexts(dialog.get())[0] == "2009"; }));
    ASSERT_TRUE(WaitUntil([&] { return relay->received.size() == 1; }));
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get(), 60000));
    Edit(dialog.get(), "minuteEdit")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* close = dialog->findChild<QPushButton*>("closeButton");
    ASSERT_EQ(QApplication::focusWidget(), close);
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    QTest::qWait(200);
    EXPECT_EQ(Texts(*relay), QStringList{kQuery});
}

TEST_F(ChangeTimeTest, CloseUnregistersAndStopsTheSenderThread) {
    LocalApp* relay = StandIn();
    auto dialog = Open();
    ASSERT_TRUE(WaitUntil([&] { return !relay->received.empty(); }));
    EXPECT_TRUE(dialog->SenderRunning());
    dialog->findChild<QPushButton*>("closeButton")->click();
    EXPECT_FALSE(dialog->isVisible());
    dialog.reset();
    EXPECT_FALSE(IsRegistered("VXT_Date"));
    EXPECT_EQ(g_pCorvane, nullptr);
    EXPECT_EQ(g_bStopDelivery.load(), 1);
    // Another dialog afterwards starts a sender of its own.
    auto again = Open();
    ASSERT_TRUE(WaitUntil([&] { return relay->received.size() == 2; }));
    EXPECT_TRUE(again->Registered());
}

TEST_F(ChangeTimeTest, AFailedRegistrationStillOpensAndSends) {
    // A folder open to others is refused for the registration; made private afterwards, the
    // relay's stand-in can be reached again.
    const QString ipcFolder = folder.Path() + "ipc";
    ASSERT_TRUE(QDir().mkpath(ipcFolder));
    ::chmod(QFile::encodeName(ipcFolder).constData(), 0777);
    auto dialog = Open();
    EXPECT_FALSE(dialog->Registered());
    EXPECT_TRUE(dialog->SenderRunning());
    ::chmod(QFile::encodeName(ipcFolder).constData(), 0700);
    LocalApp* relay = StandIn();
    ASSERT_TRUE(WaitUntil([&] { return EditTexts(dialog.get())[0] == "2009"; }));
    dialog->findChild<QPushButton*>("applyButton")->click();
    ASSERT_TRUE(
        WaitUntil([&] { return !relay->received.empty() && Texts(*relay).last() != kQuery; }));
    EXPECT_EQ(Texts(*relay).last(),
              "VXT_SET_DATETIME(VXTSvr,VXT_Date,*,VXCLIENT)DATE=2009:3:7:14:5");
    dialog.reset();  // no unregister of a registration that never was, and no crash
    EXPECT_FALSE(IsRegistered("VXT_Date"));
}

}  // namespace

namespace {

// A relay that takes a connection and never answers a record: a send to it stays in flight.
platform::UniqueFd SilentRelay() {
    std::string folder, path;
    if (FAILED(corvane::OpenFolder(/*create=*/true, &folder)) ||
        FAILED(corvane::SocketPath(folder, corvane::kDisplayPrefix.toString() + "vmqsvr", &path))) {
        return {};
    }
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.Get(), 4) != 0) {
        return {};
    }
    return fd;
}

}  // namespace

TEST_F(ChangeTimeTest, CloseWithASendInFlightEndsWithinTheBoundAndSaysWhatWasDropped) {
    const std::chrono::milliseconds before = corvane::DeliveryTimeLimit();
    // Far longer than the close's bound: only cutting the send off ends the close before it.
    constexpr std::chrono::seconds kSendLimit(60);
    corvane::SetDeliveryTimeLimit(kSendLimit);
    const platform::UniqueFd relay = SilentRelay();
    ASSERT_TRUE(relay.Valid());
    auto dialog = Open();
    // The query has reached the silent relay: the sender thread now waits for its answer.
    pollfd waiting{relay.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 60000), 1);
    StderrCapture err;
    const auto start = std::chrono::steady_clock::now();
    dialog.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    corvane::SetDeliveryTimeLimit(before);
    // Cut off at the close's bound, not ended by the send's own limit (the margin between the two
    // is for a busy machine).
    EXPECT_LT(took, kSendLimit / 2);
    EXPECT_TRUE(err.Text().contains("1 message(s) not sent at close")) << err.Text().data();
    EXPECT_FALSE(IsRegistered("VXT_Date"));
}
