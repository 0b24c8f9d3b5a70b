// The tray icon: no notification area on the offscreen platform, so creation fails and the
// icon stays inert; its notifications, menu and commands work all the same.
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "event_wait.h"
#include "system_tray.h"
#include "tray_fixture.h"
#include "tray_resources.h"
#include "window_message.h"

namespace {

// A main window that records the window messages it receives.
class RecordingWindow : public QWidget {
public:
    // Equality covers all three fields, so a whole list of received messages can be compared with
    // an expected one.
    struct Message {
        unsigned message;
        uintptr_t wParam;
        intptr_t lParam;
        bool operator==(const Message&) const = default;
    };
    // Messages in order of arrival. Nothing empties the list between sends, so a test that checks
    // several steps on their own clears it first.
    std::vector<Message> received;

protected:
    // The type check must come before the static_cast, which is valid only for a
    // WindowMessageEvent. Other events keep QWidget's handling.
    bool event(QEvent* e) override {
        if (e->type() != WindowMessageEvent::EventType()) return QWidget::event(e);
        auto* m = static_cast<WindowMessageEvent*>(e);
        received.push_back({m->Message(), m->WParam(), m->LParam()});
        m->SetResult(7);
        return true;
    }
};

class SystemTrayTest : public TrayTest {
protected:
    void SetUp() override { SetMainWindow(&window); }
    // Runs before the fixture's members are destroyed, so the main window is unset while the
    // window still exists.
    void TearDown() override { SetMainWindow(nullptr); }

    // The launcher's set-up of its icon.
    void CreateLaunchersIcon() {
        // Creation reports false, yet the tip, the id and the menu are kept: the tests go on to
        // use them through the same tray.
        EXPECT_FALSE(tray.CreateTrayIcon(nullptr, WM_TRAY_NOTIFY, "PC-Vestra Server",
                                         LoadIconResource(IDI_TRAY), IDR_TRAYMENU));
        // By position, counted from 0: entry 1 of the menu is ID_TRAY_CLIENT_MANAGEMENT, which the
        // double click tests expect.
        EXPECT_TRUE(tray.SetDefaultItem(1, true));
    }

    // Reduces the main window's messages to their command ids, in order, and checks on the way
    // that each is a WM_COMMAND with a zero lParam. It does not clear the list, so ids add up over
    // several sends.
    std::vector<unsigned> Commands() const {
        std::vector<unsigned> out;
        for (const auto& m : window.received) {
            EXPECT_EQ(m.message, WM_COMMAND);
            EXPECT_EQ(m.lParam, 0);
            out.push_back(unsigned(m.wParam));
        }
        return out;
    }

    // Holds copies of the strings, taken while the menu is open, so the checks made after it has
    // closed need no menu or action.
    struct SeenMenu {
        QStringList names;
        QStringList texts;
        QString defaultEntry;
    };

    // Declared before the tray and so destroyed after it: the tray never outlives the window it
    // sends to.
    RecordingWindow window;
    CSystemTray tray;
};

TEST_F(SystemTrayTest, WithoutANotificationAreaTheIconIsNotCreatedAndStaysInert) {
    CreateLaunchersIcon();
    EXPECT_FALSE(tray.IsEnabled());
    EXPECT_FALSE(tray.SetTrayIcon(LoadIconResource(IDI_TRAY)));
    // Removal is repeated on purpose: with no icon created, neither call may change the state.
    tray.RemoveTrayIcon();
    tray.RemoveTrayIcon();
    EXPECT_FALSE(tray.IsEnabled());
    // The Qt icon object exists even though creation failed. Other tests rely on this when they
    // emit its activated signal to stand for the shell.
    ASSERT_NE(tray.TrayIcon(), nullptr);
    EXPECT_FALSE(tray.TrayIcon()->isVisible());
    EXPECT_EQ(tray.TrayIcon()->toolTip(), "PC-Vestra Server");
    // No animation was ever started.
    EXPECT_FALSE(tray.NextAnimationIcon());
    EXPECT_FALSE(tray.StopIconAnimation());
}

TEST_F(SystemTrayTest, ALongTipIsCutTo127Characters) {
    tray.CreateTrayIcon(nullptr, WM_TRAY_NOTIFY, QString(200, u'x'), QIcon(), IDR_TRAYMENU);
    EXPECT_EQ(tray.Tip(), QString(127, u'x'));
    // A character outside the basic plane is not cut in half.
    tray.CreateTrayIcon(nullptr, WM_TRAY_NOTIFY, QString(126, u'x') + QString::fromUcs4(U"😀"),
                        QIcon(), IDR_TRAYMENU);
    // The emoji takes two UTF-16 units, so the tip is 126 + 2 = 128 units long. A cut at 127 would
    // leave half a surrogate pair, so the whole character goes and 126 remain.
    EXPECT_EQ(tray.Tip(), QString(126, u'x'));
}

TEST_F(SystemTrayTest, MouseNotificationsAsTheShellSendsThem) {
    CreateLaunchersIcon();
    // The id travels as wParam and the mouse message as lParam. The result is 1 for this icon's id
    // even when the mouse message has no effect, and 0 for an id of another icon.
    const struct {
        const char* what;
        uintptr_t id;
        intptr_t mouse;
        intptr_t result;
        std::vector<unsigned> commands;
    } cases[] = {
        {"double click runs the default entry",
         IDR_TRAYMENU,
         WM_LBUTTONDBLCLK,
         1,
         {ID_TRAY_CLIENT_MANAGEMENT}},
        {"high bits of the mouse message are ignored",
         IDR_TRAYMENU,
         0x10000 | WM_LBUTTONDBLCLK,
         1,
         {ID_TRAY_CLIENT_MANAGEMENT}},
        {"a single click does nothing", IDR_TRAYMENU, WM_LBUTTONUP, 1, {}},
        {"a right press without release does nothing", IDR_TRAYMENU, WM_RBUTTONDOWN, 1, {}},
        {"a move does nothing", IDR_TRAYMENU, WM_MOUSEMOVE, 1, {}},
        {"another icon's double click", 131, WM_LBUTTONDBLCLK, 0, {}},
        {"another icon's right click", 0, WM_RBUTTONUP, 0, {}},
    };
    for (const auto& c : cases) {
        // Without this, the commands of earlier rows would count towards this one.
        window.received.clear();
        EXPECT_EQ(tray.WindowProc(WM_TRAY_NOTIFY, c.id, c.mouse), c.result) << c.what;
        EXPECT_EQ(Commands(), c.commands) << c.what;
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.what;
    }
    // Messages other than the callback message are not the tray's.
    EXPECT_EQ(tray.WindowProc(WM_COMMAND, IDR_TRAYMENU, WM_LBUTTONDBLCLK), 0);
    // The last row expects no commands, so the list was already empty before the WM_COMMAND call
    // and anything in it now would come from that call.
    EXPECT_TRUE(window.received.empty());
}

TEST_F(SystemTrayTest, TheIconsActivationReachesTheMainWindow) {
    CreateLaunchersIcon();
    Q_EMIT tray.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT tray.TrayIcon()->activated(QSystemTrayIcon::Trigger);
    // The signals carry no parent window to go to, so the tray handles them itself. The double
    // click gives the one command and the Trigger none. The command is there as soon as the emit
    // returns, with no event loop run.
    EXPECT_EQ(Commands(), std::vector<unsigned>{ID_TRAY_CLIENT_MANAGEMENT});
}

TEST_F(SystemTrayTest, TheDefaultItemByCommandOrByPosition) {
    CreateLaunchersIcon();
    // With false the first argument is a command id, with true a position in the menu.
    EXPECT_TRUE(tray.SetDefaultItem(ID_TRAY_EXIT, false));
    tray.HandleTrayMessage(IDR_TRAYMENU, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(tray.SetDefaultItem(0, true));
    tray.HandleTrayMessage(IDR_TRAYMENU, WM_LBUTTONDBLCLK);
    // A position past the menu's end names no command.
    EXPECT_TRUE(tray.SetDefaultItem(9, true));
    tray.HandleTrayMessage(IDR_TRAYMENU, WM_LBUTTONDBLCLK);
    // One id per double click: the exit command by id, position 0 looked up as ID_TRAY_PROPERTIES,
    // and 0 for position 9, as the menu's positions end at 3. That last double click still sends a
    // message.
    EXPECT_EQ(Commands(), (std::vector<unsigned>{ID_TRAY_EXIT, ID_TRAY_PROPERTIES, 0}));
}

TEST_F(SystemTrayTest, SetDefaultItemNeedsTheMenuOnlyWhenTheValuesChange) {
    // An icon numbered like no menu.
    tray.CreateTrayIcon(nullptr, WM_TRAY_NOTIFY, "tip", QIcon(), 999);
    EXPECT_TRUE(tray.SetDefaultItem(0, true));  // the values after construction
    // The new values are stored although the call fails for lack of a menu, which is why the same
    // call succeeds on the next line: nothing changes any more.
    EXPECT_FALSE(tray.SetDefaultItem(1, true));
    EXPECT_TRUE(tray.SetDefaultItem(1, true));
    // Without a menu, by position a double click and a right click do nothing.
    EXPECT_EQ(tray.HandleTrayMessage(999, WM_LBUTTONDBLCLK), 0);
    EXPECT_EQ(tray.HandleTrayMessage(999, WM_RBUTTONUP), 0);
    EXPECT_FALSE(tray.SetDefaultItem(ID_TRAY_EXIT, false));
    // A default given by command needs no menu lookup, so the double click sends it even though
    // SetDefaultItem returned false.
    EXPECT_EQ(tray.HandleTrayMessage(999, WM_LBUTTONDBLCLK), 1);
    EXPECT_EQ(Commands(), std::vector<unsigned>{ID_TRAY_EXIT});
}

TEST_F(SystemTrayTest, RightClickOpensTheMenuWithItsDefaultAndSendsTheChosenCommand) {
    CreateLaunchersIcon();
    SeenMenu seen;
    // HandleTrayMessage does not return while the menu is open, so the user's part is queued
    // beforehand and runs in the menu's own event loop. The timer may fire before the popup is up,
    // hence the wait inside.
    QTimer::singleShot(0, [&] {
        WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // An ASSERT in here leaves only the lambda, not the test. The checks after
        // HandleTrayMessage then fail on the empty record.
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), "traymenu");
        for (QAction* a : menu->actions()) {
            seen.names << a->objectName();
            seen.texts << a->text();
        }
        if (menu->defaultAction()) seen.defaultEntry = menu->defaultAction()->objectName();
        // Chosen as a user does: highlighted, then Enter.
        for (QAction* a : menu->actions()) {
            if (a->objectName() == "ID_TRAY_EXIT") menu->setActiveAction(a);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    EXPECT_EQ(tray.HandleTrayMessage(IDR_TRAYMENU, WM_RBUTTONUP), 1);
    EXPECT_EQ(seen.names,
              QStringList({"ID_TRAY_PROPERTIES", "ID_TRAY_CLIENT_MANAGEMENT", "", "ID_TRAY_EXIT"}));
    EXPECT_EQ(seen.texts, QStringList({"등록 정보", "클라이언트 관리", "", "종료"}));
    EXPECT_EQ(seen.defaultEntry, "ID_TRAY_CLIENT_MANAGEMENT");
    // The command arrives as a menu's does: after the menu has closed.
    EXPECT_TRUE(window.received.empty());
    // Unlike a double click's command, this one is delivered later, by the event loop that the
    // wait runs.
    ASSERT_TRUE(WaitUntil([&] { return !window.received.empty(); }));
    EXPECT_EQ(Commands(), std::vector<unsigned>{ID_TRAY_EXIT});
}

// The menu as the right click shows it; with VX_SCREENSHOT set, the picture is saved there.
TEST_F(SystemTrayTest, TheMenuRendersEveryEntryWithTheDefaultInBold) {
    CreateLaunchersIcon();
    QImage picture;
    QTimer::singleShot(0, [&] {
        WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // Both grabs are brought to the same opaque format, so their pixels can be compared by
        // grey value.
        picture = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Equal sizes mean one picture pixel per widget unit, so the rectangles from
        // actionGeometry can index the picture directly.
        EXPECT_EQ(picture.size(), menu->size());
        // Ink of an entry's row: the dark pixels of its text.
        auto ink = [](const QImage& image, const QRect& row) {
            int n = 0;
            // QRect's bottom and right are the last row and column inside it, so both loops
            // include them.
            for (int y = row.top(); y <= row.bottom(); ++y) {
                for (int x = row.left(); x <= row.right(); ++x) n += qGray(image.pixel(x, y)) < 96;
            }
            return n;
        };
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            const QRect row = menu->actionGeometry(a);
            EXPECT_TRUE(picture.rect().contains(row)) << a->objectName().toStdString();
            EXPECT_GT(ink(picture, row), 20) << a->objectName().toStdString();
        }
        // The default entry is drawn in bold: without a default it takes less ink.
        QAction* entry = menu->defaultAction();
        ASSERT_NE(entry, nullptr);
        // Clearing the default redraws the entry in the normal font for the second grab. The first
        // picture is already taken and keeps the bold text.
        menu->setDefaultAction(nullptr);
        const QImage plain = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect row = menu->actionGeometry(entry);
        // Bold must give over a fifth more ink: with 100 dark pixels in the plain row, the bold
        // one needs at least 121.
        EXPECT_GT(ink(picture, row), ink(plain, row) * 6 / 5);
        // Ends the menu's event loop, so that HandleTrayMessage below can return.
        menu->close();
    });
    EXPECT_EQ(tray.HandleTrayMessage(IDR_TRAYMENU, WM_RBUTTONUP), 1);
    // Stays null if the callback never reached its grab, so this also shows that the menu was
    // really examined.
    ASSERT_FALSE(picture.isNull());
    if (const QByteArray path = qgetenv("VX_SCREENSHOT"); !path.isEmpty()) {
        ASSERT_TRUE(picture.save(QString::fromUtf8(path)));
    }
}

TEST_F(SystemTrayTest, AMenuClosedWithoutAChoiceSendsNothing) {
    CreateLaunchersIcon();
    bool opened = false;
    QTimer::singleShot(0, [&opened] {
        WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr);
        // Without this flag the test would also pass if no menu had ever opened, since nothing
        // would be sent then either.
        opened = true;
        menu->close();
    });
    EXPECT_EQ(tray.HandleTrayMessage(IDR_TRAYMENU, WM_RBUTTONUP), 1);
    EXPECT_TRUE(opened);
    // The condition is never true, so this just runs the event loop for 100 ms and gives a late
    // command time to arrive.
    WaitUntil([] { return false; }, 100);
    EXPECT_TRUE(window.received.empty());
}

TEST_F(SystemTrayTest, TheExitCommandMayDeleteTheTrayThatSentIt) {
    auto owned = std::make_unique<CSystemTray>();
    owned->CreateTrayIcon(nullptr, WM_TRAY_NOTIFY, "tip", QIcon(), IDR_TRAYMENU);
    owned->SetDefaultItem(ID_TRAY_EXIT, false);
    // The launcher's window deletes its tray on Exit.
    class Deleting : public QWidget {
    public:
        // Points at the owning pointer, not at the tray, so the handler can destroy the tray and
        // the test can see the owner become null.
        std::unique_ptr<CSystemTray>* tray = nullptr;
        bool event(QEvent* e) override {
            if (e->type() != WindowMessageEvent::EventType()) return QWidget::event(e);
            tray->reset();
            return true;
        }
    } deleting;
    deleting.tray = &owned;
    SetMainWindow(&deleting);
    // The command is handled inside this emit: the window destroys the tray while the tray's own
    // handler is still on the stack. Code that runs in the tray after the send must therefore not
    // touch its members.
    Q_EMIT owned->TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(owned, nullptr);
}

TEST_F(SystemTrayTest, WithAParentTheNotificationsGoToTheParent) {
    RecordingWindow parent;
    tray.CreateTrayIcon(&parent, WM_TRAY_NOTIFY, "tip", QIcon(), IDR_TRAYMENU);
    Q_EMIT tray.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT tray.TrayIcon()->activated(QSystemTrayIcon::Context);
    // The parent gets the raw notification, with the Qt reasons turned into mouse messages:
    // DoubleClick into WM_LBUTTONDBLCLK, Context into WM_RBUTTONUP. The tray itself opens no menu
    // and sends no command.
    EXPECT_EQ(parent.received, (std::vector<RecordingWindow::Message>{
                                   {WM_TRAY_NOTIFY, IDR_TRAYMENU, WM_LBUTTONDBLCLK},
                                   {WM_TRAY_NOTIFY, IDR_TRAYMENU, WM_RBUTTONUP}}));
    EXPECT_TRUE(window.received.empty());
}

TEST_F(SystemTrayTest, TheTrayPictureIsDrawnAtTraySizes) {
    const QIcon icon = LoadIconResource(IDI_TRAY);
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 22, 32, 48}) {
        const QImage image = icon.pixmap(size, size).toImage();
        // Fatal, because the pixel reads below are only in range for a picture of exactly this
        // size.
        ASSERT_EQ(image.size(), QSize(size, size));
        // A corner stays clear; the middle is the white stroke or the blue shield.
        EXPECT_EQ(qAlpha(image.pixel(0, size - 1)), 0) << size;
        // Halfway across and a third of the way down: (8, 5) at size 16, (24, 16) at size 48.
        const QRgb middle = image.pixel(size / 2, size / 3);
        EXPECT_EQ(qAlpha(middle), 255) << size;
        EXPECT_GT(qBlue(middle), qRed(middle)) << size;
    }
    // Ids without a resource give a null icon and a null menu, which callers have to check for.
    EXPECT_TRUE(LoadIconResource(157).isNull());
    EXPECT_EQ(LoadMenuPopup(131), nullptr);
}

}  // namespace
