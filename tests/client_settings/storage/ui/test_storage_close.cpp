// Loading and saving through the window, and its close sequence.
#include <QApplication>
#include <QDateTime>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "XVSN.h"
#include "caption_prompts.h"
#include "window_fixture.h"

namespace {

// Runs the settings window on a temporary folder and checks what loading, saving and closing leave
// in its files. The usual setup is one category with one plug-in page of ID 7, which keeps its own
// value in item 1007, while items 1 and 51 hold the protection state and the reboot delay. Data to
// be loaded is written before the window opens, and answers are queued before the step that asks.
// The end of a close shows in the ended flag, in the files and in the switcher's arguments, which
// come from another process and so are polled for.
QByteArray OnePage(const QByteArray& func = "CreateRecordingPage") {
    return TestCategory("C", "Tab") + TestSection("XVRec0.dll", "Rec", 7, func);
}

using StorageTest = XvuiWindowTest;
using CloseTest = XvuiWindowTest;

TEST_F(StorageTest, AMissingDataFileLoadsTheFactoryDefault) {
    Install(OnePage(), {"XVRec0.dll"});
    // Only the factory file is written, so the values 1, 9 and 55 checked below cannot come from
    // XV.dat.
    ASSERT_TRUE(WriteItems(folder.Path() + "XVOrg.dat", {{1, 1}, {51, 9}, {1007, 55}}));
    CXVUIDlg& w = Open();
    EXPECT_EQ(w.m_nProtectState, 1);
    EXPECT_EQ(g_nRebootDelay, 9);
    CXVDialog* page = PageOf(7);
    // The page is told that its values come from the factory default; a load from an ordinary data
    // file gives default=0.
    EXPECT_TRUE(Messages(page).contains("load default=1"));
    EXPECT_EQ(page->property("loaded").toInt(), 55);

    // A package's data file is never replaced by the factory default.
    EXPECT_EQ(w.LoadSettingsFrom(folder.Path() + "missing.xvs.dat"), 0);
    // Still the one load message from opening: the failed load never reached the page.
    EXPECT_EQ(Messages(page).filter("load").size(), 1);
}

TEST_F(StorageTest, LoadedItemsAndTheirDefaults) {
    Install(OnePage(), {"XVRec0.dll"});
    ASSERT_TRUE(WriteItems(folder.Path() + "XV.dat", {{1, 1}, {51, 4}}));
    CXVUIDlg& w = Open();
    EXPECT_EQ(w.m_nProtectState, 1);
    EXPECT_EQ(g_nRebootDelay, 4);
    const struct {
        std::initializer_list<std::pair<int, int>> items;
        int state;
        // A delay of 0 or -3 becomes 15, while 12 is taken as it is.
        int delay;
    } cases[] = {
        {{{1, 0}, {51, 0}}, 0, 15},
        {{{51, -3}}, 0, 15},  // no item 1: the state stays
        {{{1, 1}, {51, 12}}, 1, 12},
        {{}, 1, 12},  // neither: both stay
    };
    // The rows share one window and build on each other: the third leaves state 1 and delay 12,
    // which the empty fourth must then keep. Changing their order changes what the later rows
    // should expect.
    for (const auto& c : cases) {
        const QString package = folder.Path() + "package.xvs.dat";
        ASSERT_TRUE(WriteItems(package, c.items));
        EXPECT_EQ(w.LoadSettingsFrom(package), 1);
        EXPECT_EQ(w.m_nProtectState, c.state);
        EXPECT_EQ(g_nRebootDelay, c.delay);
        EXPECT_EQ(Messages(PageOf(7)).last(), "load default=0");
    }
}

TEST_F(StorageTest, SaveWritesTheDataFileMergesTheSwitchesAndLogsTheChange) {
    Install(OnePage(), {"XVRec0.dll"});
    CXVUIDlg& w = Open();
    // Built from local time, so the stamp 20240131-142501 expected below holds in any time zone.
    const qint64 at = QDateTime(QDate(2024, 1, 31), QTime(14, 25, 1)).toSecsSinceEpoch();
    w.clock = [at] { return at; };
    w.m_nProtectState = 1;
    g_nRebootDelay = 6;
    // The page saves its "value" property when it is set and its own ID otherwise; 4242 cannot be
    // mistaken for that 7.
    PageOf(7)->setProperty("value", 4242);
    Answer({"Yes"});  // the first category's first switch asks
    Button("switch0")->click();
    // The click must have changed the switch before the save, or the check of XVDlg.ini below
    // would prove nothing.
    ASSERT_EQ(Disable("XVRec0.dll"), "1");

    EXPECT_EQ(w.SaveAll(), 1);
    EXPECT_EQ(w.m_bDataFileSaved, 1);
    const QString data = folder.Path() + "XV.dat";
    EXPECT_EQ(ReadItem(data, 45), 1);
    EXPECT_EQ(ReadItem(data, 1), 1);
    EXPECT_EQ(ReadItem(data, 51), 6);
    EXPECT_EQ(ReadItem(data, 1007), 4242);
    ASSERT_TRUE(OpenXVData(data, OPEN_READ));
    // Filled with ones, so the zero bytes found later must come from the read.
    char desktop[2] = {1, 1};
    EXPECT_FALSE(GetXVData(44, 0, 1, 1, desktop));  // 2 bytes: an empty text
    EXPECT_TRUE(GetXVData(44, 0, 1, 2, desktop));
    EXPECT_EQ(QByteArray(desktop, 2), QByteArray(2, '\0'));
    // The data functions take no file handle, so the open file is shared state and has to be
    // closed before anything else opens one.
    CloseXVData();
    EXPECT_FALSE(QFile::exists(data + ".temp"));
    EXPECT_EQ(platform::ini::ReadString(folder.Path() + "XVDlg.ini", "XVRec0.dll", "DISABLE", ""),
              "1");
    // The log line carries the stamp of the fixed clock and the state that was saved.
    EXPECT_EQ(folder.Read("Except/VXChange.dat"),
              "20240131-142501 : XVUI Changed (Protect = 1)\r\n\r\n");
    // The same stamp names a copy of the data file, byte for byte.
    EXPECT_EQ(folder.Read("Except/20240131-142501-vx.tmp"), folder.Read("XV.dat"));
}

TEST_F(StorageTest, AnOldFileThatCannotBeReplacedKeepsTheNewDataBesideIt) {
    Install(OnePage(), {"XVRec0.dll"});
    // The window opens before the obstacle is made, so the failure belongs to the save and not to
    // the load.
    CXVUIDlg& w = Open();
    // A folder in the data file's place cannot be replaced by a file.
    folder.Write("XV.dat/keep", "x");
    w.m_nProtectState = 1;
    Answer({"OK"});
    EXPECT_EQ(w.SaveAll(), 0);
    EXPECT_EQ(w.m_bDataFileSaved, 0);
    ASSERT_EQ(Asked().size(), 1);
    EXPECT_TRUE(Asked()[0].startsWith(QString::fromUtf8("message 환경설정정보의 저장에 실패")));
    // The new data is written to the .temp file first and put in place afterwards; when that
    // second step fails, this file is what remains of the save.
    EXPECT_EQ(ReadItem(folder.Path() + "XV.dat.temp", 1), 1);
    // The change log is still written.
    EXPECT_FALSE(folder.Read("Except/VXChange.dat").isEmpty());
}

// A changed password that cannot be stored with the settings is told with its file and the
// reason; the data file is still saved.
TEST_F(StorageTest, APasswordThatCannotBeStoredIsToldWithItsFileAndReason) {
    Install(OnePage(), {"XVRec0.dll"});
    CXVUIDlg& w = Open();
    // Differs from the stored password, which makes the save try to store it.
    w.m_szPassword = "new one";
    // A folder in the password file's place cannot be replaced by a file.
    folder.Write("XVSettings.pw/keep", "x");
    CaptionPrompts prompts({"OK"});
    prompt::ScopedPrompts scoped(prompts);
    // Capturing has to start before the save, since the reason is written to stderr while it runs.
    testing::internal::CaptureStderr();
    // A password that could not be stored does not make the save as a whole fail.
    EXPECT_EQ(w.SaveAll(), 1);
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    ASSERT_EQ(prompts.texts.size(), 1);
    for (const QString& told : {prompts.texts[0], err}) {
        EXPECT_TRUE(told.contains(folder.Path() + "XVSettings.pw")) << told.toStdString();
        EXPECT_TRUE(told.contains("Is a directory")) << told.toStdString();
    }
    // The message may name the file but must not give away the password.
    EXPECT_FALSE(err.contains("new one"));
    EXPECT_EQ(w.m_bDataFileSaved, 1);
}

TEST_F(StorageTest, APageThatNeverFinishesFailsItsLoadAndSaveAndReplacesNothing) {
    Install(OnePage("CreateNeverPage"), {"XVRec0.dll"});
    ASSERT_TRUE(WriteItems(folder.Path() + "XV.dat", {{1, 1}}));
    // Taken before the window opens, so the comparison covers the load on opening as well as the
    // two calls below.
    const QByteArray before = folder.Read("XV.dat");
    // This page never reports that it is done, so each wait for it runs to its limit; 100 ms keeps
    // the test short.
    CXVUIDlg& w = Open(std::chrono::milliseconds(100));
    EXPECT_EQ(w.LoadSettingsFrom(folder.Path() + "XV.dat"), 0);
    EXPECT_EQ(w.SaveSettingsTo(folder.Path() + "XV.dat"), 0);
    EXPECT_EQ(folder.Read("XV.dat"), before);
    EXPECT_FALSE(QFile::exists(folder.Path() + "XV.dat.temp"));
    // The data file was closed each time: the next one opens.
    EXPECT_TRUE(OpenXVData(folder.Path() + "XV.dat", OPEN_READ));
    CloseXVData();
}

TEST_F(CloseTest, YesSavesAppliesAndStartsTheSwitcher) {
    Install(OnePage(), {"XVRec0.dll"});
    // Stored before the window opens, because the window reads it then and later hands it to the
    // switcher.
    ASSERT_TRUE(xvsn::StoreSettingsPassword(folder.Path(), u"pw 1"));
    ASSERT_TRUE(WriteItems(folder.Path() + "XV.dat", {{1, 1}}));
    CXVUIDlg& w = Open();
    EXPECT_EQ(w.m_szPassword, "pw 1");
    Answer({"Yes"});
    w.close();
    EXPECT_TRUE(ended);
    EXPECT_EQ(Asked(), QStringList{"message 24326"});
    // No "value" was set on the page, so it saved its ID, 7.
    EXPECT_EQ(ReadItem(folder.Path() + "XV.dat", 1007), 7);
    // Yes removes the temporary switch file, whereas No leaves it in place.
    EXPECT_FALSE(QFile::exists(folder.Path() + "XVDlg.ini.temp"));
    EXPECT_TRUE(WaitUntil([&] { return !SwitchArgs().isEmpty(); }));
    // State 1 gives "on", and the password arrives with its blank intact.
    EXPECT_EQ(SwitchArgs(), "/run:on:pw 1\n");
}

TEST_F(CloseTest, NoNeitherSavesNorApplies) {
    Install(OnePage(), {"XVRec0.dll"});
    CXVUIDlg& w = Open();
    Answer({"No"});
    w.close();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(QFile::exists(folder.Path() + "XV.dat"));
    EXPECT_TRUE(QFile::exists(folder.Path() + "XVDlg.ini.temp"));
    // A start would show up late, so its absence is believed only after waiting the full 300 ms.
    EXPECT_FALSE(WaitUntil([&] { return !SwitchArgs().isEmpty(); }, 300));
}

TEST_F(CloseTest, CancelKeepsTheWindowOpen) {
    Install(OnePage(), {"XVRec0.dll"});
    CXVUIDlg& w = Open();
    // One answer for each attempt: Cancel for close() and No for the reject() further down.
    Answer({"Cancel", "No"});
    w.close();
    EXPECT_FALSE(ended);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(QFile::exists(folder.Path() + "XV.dat"));
    w.reject();  // Escape
    EXPECT_TRUE(ended);
    EXPECT_EQ(Asked(), QStringList({"message 24326", "message 24326"}));
}

// Chooses `choice` ("run", "stop", "end") in the protection-state dialog once it is open, and
// presses `button`.
void ChooseStateSoon(const char* choice, const char* button = "ok") {
    // The dialog runs its own event loop, and the click that opens it returns only after it
    // closes. The choice must therefore be scheduled before that click and made by a timer running
    // inside the loop.
    auto* poll = new QTimer;
    poll->setInterval(10);
    // The lambda keeps the pointers, not copies of the text, so the strings must outlive the
    // timer, as literals do.
    QObject::connect(poll, &QTimer::timeout, [poll, choice, button] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != u"CEndXVUIDlg" || !dialog->isVisible()) return;
        // Stopped before the buttons are pressed, so that events handled during the click cannot
        // make the choice twice. The timer is inside its own signal here, hence deleteLater
        // instead of delete.
        poll->stop();
        poll->deleteLater();
        dialog->findChild<QRadioButton*>(choice)->setChecked(true);
        dialog->findChild<QPushButton*>(button)->click();
    });
    poll->start();
}

TEST_F(CloseTest, ChoosingAStateSavesAndClosesWithoutAQuestion) {
    Install(OnePage(), {"XVRec0.dll"});
    ASSERT_TRUE(xvsn::StoreSettingsPassword(folder.Path(), u"pw"));
    // The stored state is 1, so the 0 read back after choosing "stop" can only come from the
    // choice.
    ASSERT_TRUE(WriteItems(folder.Path() + "XV.dat", {{1, 1}}));
    Open();
    EXPECT_EQ(Button("protectState")->text(), QString::fromUtf8("보호실행상태"));
    ChooseStateSoon("stop");
    Button("selectState")->click();
    // The state is already on disk when the click returns, while the end of the window is waited
    // for.
    EXPECT_EQ(ReadItem(folder.Path() + "XV.dat", 1), 0);
    EXPECT_TRUE(WaitUntil([&] { return ended; }));
    EXPECT_TRUE(Asked().isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return !SwitchArgs().isEmpty(); }));
    EXPECT_EQ(SwitchArgs(), "/run:off:pw\n");
}

TEST_F(CloseTest, CancellingTheChoiceChangesNothing) {
    Install(OnePage(), {"XVRec0.dll"});
    CXVUIDlg& w = Open();
    ChooseStateSoon("stop", "cancel");
    Button("protectState")->click();
    // Lets a close that was queued by the dialog happen now, so that the checks below would notice
    // it.
    QApplication::processEvents();
    EXPECT_FALSE(ended);
    EXPECT_FALSE(QFile::exists(folder.Path() + "XV.dat"));
    EXPECT_EQ(w.m_nProtectState, 1);  // the factory default's
}

TEST_F(CloseTest, EndingProtectionSavesItStoppedHidesTheWindowAndClosesTheSwitcher) {
    Install(OnePage(), {"XVRec0.dll"});
    ASSERT_TRUE(xvsn::StoreSettingsPassword(folder.Path(), u"pw"));
    CXVUIDlg& w = Open();
    ChooseStateSoon("end");
    Button("selectState")->click();
    EXPECT_EQ(w.m_nProtectState, 0);
    EXPECT_EQ(ReadItem(folder.Path() + "XV.dat", 1), 0);
    EXPECT_FALSE(w.isVisible());
    // Ending protection only hides the window; the dialog itself has not finished.
    EXPECT_FALSE(ended);
    EXPECT_TRUE(WaitUntil([&] { return !SwitchArgs().isEmpty(); }));
    // Here the switcher gets /close with the password instead of a new run state.
    EXPECT_EQ(SwitchArgs(), "/close:pw\n");
}

}  // namespace

namespace {

// A close while a message of the build is up (here a page that cannot be loaded) comes before
// the settings are in the pages: nothing is asked, and the start ends as after No. The build
// stops there: no further message, no load, no window, nothing saved or started.
TEST_F(CloseTest, ACloseWhileTheBuildTellsOfAPageStopsTheBuildAndEndsAsAfterNo) {
    // One page loads and two do not: the second missing page would bring another message if the
    // build went on.
    Install(
        OnePage() + TestSection("XVNone0.dll", "None", 8) + TestSection("XVNone1.dll", "None", 9),
        {"XVRec0.dll"});
    ASSERT_TRUE(WriteItems(folder.Path() + "XV.dat", {{1, 1}, {1007, 5}}));
    const QByteArray data = folder.Read("XV.dat");
    // Only the first answer should be used. The other two let a build that wrongly continues run
    // on and be caught by the checks.
    CloseAtFirstMessage({"OK", "Yes", "OK"});
    window = std::make_unique<CXVUIDlg>(xvui::ProgramFolders::InOneFolder(folder.Path()));
    // Connected before show(), so an end during the build is not missed.
    QObject::connect(window.get(), &QDialog::finished, [this] { ended = true; });
    window->show();
    ASSERT_TRUE(WaitUntil([&] { return ended; }));
    QApplication::processEvents();

    const QStringList asked = Asked();
    // An ASSERT, since the next check reads the first entry.
    ASSERT_EQ(asked.size(), 1) << asked.join(" | ").toStdString();
    EXPECT_TRUE(asked[0].contains("XVNone0.dll"));
    ASSERT_TRUE(shownSinceClose);
    EXPECT_TRUE(shownSinceClose->Shows(window.get()).empty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->UiBuilt());
    // The build had already made page 7 when it stopped, so the missing load message means the
    // load was skipped, not that there was no page.
    ASSERT_NE(PageOf(7), nullptr);
    EXPECT_EQ(Messages(PageOf(7)).filter("load"), QStringList());
    EXPECT_EQ(folder.Read("XV.dat"), data);
    EXPECT_FALSE(QFile::exists(folder.Path() + "XV.dat.temp"));
    EXPECT_TRUE(QFile::exists(folder.Path() + "XVDlg.ini.temp"));  // No keeps it
    EXPECT_FALSE(QFile::exists(folder.Path() + "Except/VXChange.dat"));
    EXPECT_FALSE(WaitUntil([&] { return !SwitchArgs().isEmpty(); }, 300));
}

TEST_F(CloseTest, EnterDoesNothingAndTheCloseButtonAsks) {
    Install(OnePage(), {"XVRec0.dll"});
    CXVUIDlg& w = Open();
    // Queued before the keys, so a question wrongly raised by Enter would be answered and recorded
    // instead of blocking the test.
    Answer({"Cancel"});
    // Key_Return is the main key and Key_Enter the one on the keypad; both have to be ignored.
    QTest::keyClick(&w, Qt::Key_Return);
    QTest::keyClick(&w, Qt::Key_Enter);
    EXPECT_FALSE(ended);
    EXPECT_TRUE(Asked().isEmpty());
    Child<QPushButton>("close")->click();
    EXPECT_EQ(Asked(), QStringList{"message 24326"});
    EXPECT_FALSE(ended);
    Answer({"No"});
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(ended);
}

}  // namespace
