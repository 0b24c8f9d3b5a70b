// The console view on the offscreen platform, with real agents on loopback.
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <QPlainTextEdit>

#include "ini_profile.h"
#include "send_dlg.h"
#include "relay_ui_fixture.h"
#include "show_recorder.h"

namespace {

// Drives the relay's window inside the test process, with agents connecting over loopback sockets,
// and checks what the widgets, the count file and the agents each see. StartRelay writes the
// settings and brings up the application; the test then acts through an agent or a widget found by
// its object name. Connections and timers take effect asynchronously, so a test waits for the
// visible result before it compares details. Tests that need two starts take the first application
// down and disconnect the IPC themselves, as TearDown would.
int Rows(CIOCP_ServerView* view) { return view->List()->topLevelItemCount(); }

TEST_F(RelayUiTest, RowsComeAndGoWithTheirClients) {
    StartRelay();
    auto a = Agent();
    auto b = Agent();
    // Connect can return before the view has added the row, so the rows are waited for.
    ASSERT_TRUE(WaitUntil([&] { return Rows(View()) == 2; }));
    QTreeWidgetItem* first = View()->List()->topLevelItem(0);
    EXPECT_EQ(first->text(0), a->PeerKey());
    EXPECT_EQ(first->text(5).size(), 15) << "yyyyMMdd_HHmmss";
    EXPECT_EQ(View()->TotalCount()->text(), "2");

    a->Reset();
    ASSERT_TRUE(WaitUntil([&] { return Rows(View()) == 1; }));
    EXPECT_EQ(View()->List()->topLevelItem(0)->text(0), b->PeerKey());
    EXPECT_EQ(View()->TotalCount()->text(), "2") << "the total keeps its last value";
    auto c = Agent();
    ASSERT_TRUE(WaitUntil([&] { return Rows(View()) == 2; }));
    // One row was left, and 1 + 1 gives 2, although three agents have connected by now.
    EXPECT_EQ(View()->TotalCount()->text(), "2") << "rows before the addition plus one";
}

// Each column is as wide as its heading and the widest value it can hold (an IPv4 peer key, a
// 32-bit counter, a connect time), and the window at its default size shows every column whole.
TEST_F(RelayUiTest, EveryColumnShowsItsHeadingAndItsWidestValueAtTheDefaultSize) {
    StartRelay("VISIBLE=1\n");
    QTreeWidget* list = View()->List();
    // Giving the list as parent inserts the row at once. The unique_ptr removes it again when the
    // test body ends, which is before TearDown destroys the list; the other order would delete it
    // twice.
    const std::unique_ptr<QTreeWidgetItem> widest(
        new QTreeWidgetItem(list, {"255.255.255.255_65535", "4294967295", "4294967295",
                                   "4294967295", "4294967295", "20991231_235959"}));
    ASSERT_EQ(list->columnCount(), 6);
    // Lets pending layout and resize events run, so the widths measured below are the settled
    // ones.
    QCoreApplication::processEvents();
    for (int c = 0; c < list->columnCount(); ++c) {
        const std::string name = list->headerItem()->text(c).toStdString();
        const int heading = list->header()->sectionSizeHint(c);
        // QTreeView makes this function protected while QAbstractItemView has it public, hence the
        // cast.
        const int value = static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c);
        EXPECT_GE(list->columnWidth(c), std::max(heading, value))
            << name << ": heading " << heading << ", value " << value;
        // The left edge plus the width is the column's right edge, which must not pass the visible
        // area.
        EXPECT_LE(list->header()->sectionViewportPosition(c) + list->columnWidth(c),
                  list->viewport()->width())
            << name << " is cut at the window's default width " << Frame()->width();
    }
}

TEST_F(RelayUiTest, CountersAreRefreshedOnlyWithVisibleOne) {
    for (const char* visible : {"1", "2"}) {
        StartRelay(QByteArray("VISIBLE=") + visible + "\n");
        // The first period drives the refresh and is cut to 20 ms; the second belongs to the
        // client count file and is kept out of the way.
        View()->SetTimerPeriods(20, 60000);
        auto agent = Agent();
        ASSERT_TRUE(agent->SendText("PINGPONG(pc,agent,?,vmqsvr)"));
        ASSERT_TRUE(agent->ReadFrame());
        ASSERT_TRUE(WaitUntil([&] { return Rows(View()) == 1; }));
        QTreeWidgetItem* row = View()->List()->topLevelItem(0);
        // The expected received bytes are the frame's size less 4. The 31 sent is the 5 characters
        // of the marker plus the 26 of "PINGPONG(?,?,?,vmqcnt)2222", so the answer is counted in
        // characters and not in UTF-16 bytes.
        if (QByteArray(visible) == "1") {
            // The counters go up one after the other, after the answer left: a refresh may
            // catch some of them, so wait for every column.
            const QStringList counts = {
                "1", "1", QString::number(MakeTextFrame("PINGPONG(pc,agent,?,vmqsvr)").size() - 4),
                "31"};  // marker and answer characters
            const auto shown = [&] {
                return QStringList{row->text(1), row->text(2), row->text(3), row->text(4)};
            };
            EXPECT_TRUE(WaitUntil([&] { return shown() == counts; }))
                << "received, sent, bytes received, bytes sent: "
                << shown().join(", ").toStdString();
        } else {
            // A changed thread count proves that a refresh has run. Without this wait an empty
            // counter column could just mean that the timer had not fired yet.
            auto* threads = View()->findChild<QLabel*>("threadCount");
            ASSERT_TRUE(WaitUntil([&] { return threads->text() != "0"; }))
                << "the counts still refresh";
            EXPECT_TRUE(row->text(1).isEmpty());
        }
        EXPECT_TRUE(Frame()->isVisible()) << "VISIBLE " << visible << " shows the window";
        // The second pass starts another relay in this process, so the first one and its IPC
        // connection must be gone.
        app.reset();
        if (g_pCorvane) DisconnectIPC();
    }
}

TEST_F(RelayUiTest, VisibleZeroKeepsTheWindowHiddenUntilAShowRequest) {
    StartRelay();
    EXPECT_FALSE(Frame()->isVisible());
    // Even a direct show() has no effect while the visible flag is 0; the request with 3 further
    // down sets the flag to 1 as well.
    Frame()->show();
    EXPECT_FALSE(Frame()->isVisible());
    Frame()->OnShowServerWindow(0, 2);
    EXPECT_FALSE(Frame()->isVisible()) << "only lParam 3 is a show request";
    Frame()->OnShowServerWindow(0, 3);
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Frame()->VisibleFlag(), 1);
}

// A start with VISIBLE 1 (a periodic restart is such a start of a new copy) must not take the
// keyboard from the window the administrator is typing in; a show request from "/show" is the
// administrator's own and activates the window as any show does.
TEST_F(RelayUiTest, AStartShowsTheWindowWithoutActivatingItAShowRequestActivatesIt) {
    // Made before the relay starts, so that it also sees the window's very first show.
    ShowRecorder recorder;
    StartRelay("VISIBLE=1\n");
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(recorder.Shows(Frame()), std::vector<bool>{true}) << "shown without activation";

    Frame()->hide();
    Frame()->OnShowServerWindow(0, 3);
    EXPECT_TRUE(Frame()->isVisible());
    // The recorder keeps earlier entries: true is the start's show without activation, false is
    // the requested show, which does activate.
    EXPECT_EQ(recorder.Shows(Frame()), (std::vector<bool>{true, false}));
}

TEST_F(RelayUiTest, TheClientCountFileGetsALinePerPeriod) {
    StartRelay("WRITECURRENTCLIENTCOUNT=1\n");
    int tick = 0;
    // The clock reads tick by reference, so the loop below moves the time on: tick 0, 1 and 2 give
    // 03:59:08, 03:59:09 and 03:59:10.
    View()->SetClock([&] {
        return QDateTime(QDate(2017, 6, 23), QTime(3, 59, 8 + tick));
    });
    auto a = Agent();
    auto b = Agent();
    auto c = Agent();
    ASSERT_TRUE(WaitUntil([&] { return Rows(View()) == 3; }));
    // Calls the handler directly, which gives exactly one line per simulated second without
    // waiting for a real period.
    for (tick = 0; tick < 3; ++tick) View()->OnTimer(CIOCP_ServerView::kTimerClientCount);
    const QString file = folder.Path() + "VMQCurrentClientCount.ini";
    EXPECT_EQ(platform::ini::KeyNames(file, "CLIENTCOUNT"),
              QStringList({"20170623_035908", "20170623_035909", "20170623_035910"}));
    EXPECT_EQ(platform::ini::ReadString(file, "CLIENTCOUNT", "20170623_035909", ""), "3");

    // And by the timer itself, with a shortened period.
    View()->SetTimerPeriods(4000, 30);
    // Moves the clock to 03:59:18, a key not yet in the file. The clock then stands still, so
    // further timer ticks write the same key and the number of keys stays at 4.
    tick = 10;
    ASSERT_TRUE(WaitUntil([&] { return platform::ini::KeyNames(file, "CLIENTCOUNT").size() == 4; }));
}

TEST_F(RelayUiTest, NoCountFileWithoutTheSetting) {
    StartRelay();
    // Even a forced tick of the count timer must leave no file behind.
    View()->OnTimer(CIOCP_ServerView::kTimerClientCount);
    EXPECT_FALSE(QFile::exists(folder.Path() + "VMQCurrentClientCount.ini"));
}

TEST_F(RelayUiTest, RestartPeriodAboveTenSecondsOnly) {
    // 10000 and 10001 lie on either side of the limit: the first value is read and kept but starts
    // no timer, the second starts one with exactly that interval.
    StartRelay("RERUN=10000\n");
    EXPECT_EQ(View()->RestartPeriod(), 10000);
    EXPECT_FALSE(View()->findChild<QTimer*>("restartTimer")->isActive());
    app.reset();
    if (g_pCorvane) DisconnectIPC();
    StartRelay("RERUN=10001\n");
    QTimer* restart = View()->findChild<QTimer*>("restartTimer");
    EXPECT_TRUE(restart->isActive());
    EXPECT_EQ(restart->interval(), 10001);
}

TEST_F(RelayUiTest, OneRowPerAddressUnlessMultipleInstanceIsOne) {
    folder.Write("VMQServer.ini", "[SETUP]\nPORT=0\n[INSTANCE]\nMUTIPLEINSTANCE=2\n");
    app = std::make_unique<CIOCP_ServerApp>(folder.Path(), QStringList{"VMQServer"});
    ASSERT_EQ(app->InitInstance(), 1);
    port = Frame()->Server().LocalPort();
    // Both agents connect from the same address and differ only in their port, which is what makes
    // them share one row.
    auto a = Agent();
    ASSERT_TRUE(WaitUntil([&] { return Rows(View()) == 1; }));
    auto b = Agent();
    // The row count stays at 1 and cannot tell that the second agent has arrived, so the wait is
    // on the total: one row before the addition plus one.
    ASSERT_TRUE(WaitUntil([&] { return View()->TotalCount()->text() == "2"; }));
    EXPECT_EQ(Rows(View()), 1) << "the second connection's row replaces the first one's";
    EXPECT_EQ(View()->List()->topLevelItem(0)->text(0), b->PeerKey());
    EXPECT_EQ(Frame()->Server().ClientCount(), 2u) << "the older connection stays open";
}

TEST_F(RelayUiTest, ShowAndHideButtonsAndEchoMode) {
    StartRelay();
    auto agent = Agent();
    ASSERT_TRUE(agent->SendText("CNT_REGCLIENT(PC01,agent,?,vmqsvr)PC01"));
    ASSERT_TRUE(agent->ReadFrame());
    View()->findChild<QLineEdit*>("comName")->setText("PC01");
    View()->findChild<QPushButton*>("showClient")->click();
    auto f = agent->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "SET_VMQCLIENT(aa,aa,PC01,vmqcnt)visible");
    // With "*" the agent registered as PC01 is still reached, and the frame carries the "*" itself
    // in place of a name.
    View()->findChild<QLineEdit*>("comName")->setText("*");
    View()->findChild<QPushButton*>("hideClient")->click();
    f = agent->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "SET_VMQCLIENT(aa,aa,*,vmqcnt)invisible");

    // "hello" has no header, so nothing but echo mode brings it back; the same kind of text stays
    // unanswered once the box is cleared.
    auto* echo = View()->findChild<QCheckBox*>("echoMode");
    echo->click();
    ASSERT_TRUE(agent->SendText("hello"));
    f = agent->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "hello");
    echo->click();
    ASSERT_TRUE(agent->SendText("quiet"));
    EXPECT_TRUE(agent->Quiet(100));
}

}  // namespace

namespace {

// Renders the window with three agents; VX_SCREENSHOT=path keeps the picture (docs/ has one).
TEST_F(RelayUiTest, RendersTheWindowWithThreeClients) {
    // The wait below reads a counter column, and those are filled only with VISIBLE=1.
    StartRelay("VISIBLE=1\n");
    View()->SetTimerPeriods(20, 60000);
    std::vector<std::unique_ptr<TcpClient>> agents;
    for (int i = 0; i < 3; ++i) {
        agents.push_back(Agent());
        // Pads the number to two digits, giving PC01, PC02 and PC03.
        const QString name = QString("PC%1").arg(i + 1, 2, 10, QChar('0'));
        ASSERT_TRUE(agents.back()->SendText("CNT_REGCLIENT(" + name + ",agent,?,vmqsvr)" + name));
        // Agent i sends i + 1 keep-alives, so the rows end up with different counts. The third
        // sends 3 after its registration, which makes the 4 received frames awaited below.
        for (int k = 0; k <= i; ++k) {
            ASSERT_TRUE(agents.back()->SendText("PINGPONG(" + name + ",agent,?,vmqsvr)"));
        }
    }
    ASSERT_TRUE(WaitUntil([&] {
        return Rows(View()) == 3 && View()->List()->topLevelItem(2)->text(1) == "4";
    }));
    const QImage picture = Frame()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_GE(picture.width(), View()->minimumWidth());
    // The picture is written only when the variable is set; a normal run just checks that
    // rendering worked.
    if (const QByteArray path = qgetenv("VX_SCREENSHOT"); !path.isEmpty()) {
        ASSERT_TRUE(picture.save(QString::fromUtf8(path)));
    }
}

}  // namespace

namespace {

TEST_F(RelayUiTest, TheSendDialogSendsItsText100TimesAndStaysOpen) {
    StartRelay();
    auto agent = Agent();
    ASSERT_TRUE(agent->SendText("CNT_REGCLIENT(PC01,agent,?,vmqsvr)PC01"));
    ASSERT_TRUE(agent->ReadFrame());
    CSendDlg dialog(Frame());
    dialog.show();
    // Lower case on purpose: the agent registered as PC01 and must still be found.
    dialog.findChild<QLineEdit*>("sendTo")->setText("pc01");
    dialog.findChild<QPlainTextEdit*>("data")->setPlainText("abc");
    dialog.findChild<QPushButton*>("send")->click();
    for (int i = 0; i < CSendDlg::kRepeat; ++i) {
        auto f = agent->ReadFrame();
        ASSERT_TRUE(f) << i;
        EXPECT_EQ(f->Text(), "abc");
    }
    // Nothing may follow the last of the kRepeat copies.
    EXPECT_TRUE(agent->Quiet(50));
    EXPECT_TRUE(dialog.isVisible());
}

// The data field holds line breaks as a Windows edit control does, CR LF each: that is what
// goes out, whether the break was typed or came in with pasted text.
TEST_F(RelayUiTest, TheSendDialogSendsEveryLineBreakAsCrLf) {
    StartRelay();
    auto agent = Agent();
    ASSERT_TRUE(agent->SendText("CNT_REGCLIENT(PC01,agent,?,vmqsvr)PC01"));
    ASSERT_TRUE(agent->ReadFrame());
    // The pasted case mixes all three break styles: a CR LF pair must count as one break, not two,
    // while the doubled pair before "e" must keep its empty line.
    const struct {
        const char* what;
        std::function<void(QPlainTextEdit*)> enter;
        QString sent;
    } cases[] = {
        {"typed: Enter, Shift+Enter, Enter at the end",
         [](QPlainTextEdit* data) {
             QTest::keyClicks(data, "one");
             QTest::keyClick(data, Qt::Key_Return);
             // Qt enters a line separator for Shift+Enter and a new paragraph for plain Enter, so
             // both kinds of break are covered.
             QTest::keyClick(data, Qt::Key_Return, Qt::ShiftModifier);
             QTest::keyClicks(data, "two");
             QTest::keyClick(data, Qt::Key_Enter);
         },
         "one\r\n\r\ntwo\r\n"},
        {"pasted with CR LF, LF and CR",
         [](QPlainTextEdit* data) { data->insertPlainText("a\r\nb\nc\rd\r\n\r\ne"); },
         "a\r\nb\r\nc\r\nd\r\n\r\ne"},
    };
    for (const auto& c : cases) {
        // A new dialog for each case starts with an empty data field, so no text is left over from
        // the case before.
        CSendDlg dialog(Frame());
        dialog.show();
        dialog.findChild<QLineEdit*>("sendTo")->setText("PC01");
        c.enter(dialog.findChild<QPlainTextEdit*>("data"));
        dialog.findChild<QPushButton*>("send")->click();
        for (int i = 0; i < CSendDlg::kRepeat; ++i) {
            auto f = agent->ReadFrame();
            ASSERT_TRUE(f) << c.what << ", frame " << i;
            // Compares the raw UTF-16 body, so a lone CR or LF cannot slip through. A mismatch
            // stops the test at once instead of being reported for each repeat.
            ASSERT_EQ(f->body, Utf16(c.sent)) << c.what << ": " << f->Text().toStdString();
        }
    }
    EXPECT_TRUE(agent->Quiet(50));
}

}  // namespace
