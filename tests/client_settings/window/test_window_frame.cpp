// The frame of the borderless settings window: its rim resizes it, its header band moves it, its
// header buttons minimise, maximise and restore it, the second maximise after the build, and the
// header band's menu with the about box, and the program's icon. The offscreen platform refuses
// the system's move and resize, so the program's own handling is what runs here.
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>

#include "dialogs/xvui_about_dlg.h"
#include "icon_check.h"
#include "window/main_layout.h"
#include "window_fixture.h"
#include "xvui_app.h"

namespace {

class WindowFrameTest : public XvuiWindowTest {
protected:
    // The window out of its maximised state at this place and size. Geometry events of the
    // maximised state may still be queued and would undo a change made before them.
    void Restore(const QRect& place) {
        ASSERT_TRUE(WaitUntil([&] {
            QApplication::processEvents();
            if (!window->isMaximized() && window->geometry() == place) return true;
            window->showNormal();
            window->setGeometry(place);
            return false;
        }));
    }
    // A left-button drag from one point of the window to another (window coordinates at the
    // press; the move and release are reported where the mouse then is).
    void Drag(QPoint from, QPoint by) {
        QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(window.get(), from + by);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, from + by);
        QApplication::processEvents();
    }
};

TEST_F(WindowFrameTest, TheRimResizesTheWindowAndTheLayoutFollows) {
    Install();
    CXVUIDlg& w = Open();
    const QRect start(50, 40, 1100, 800);
    struct Case {
        const char* where;
        QPoint at;  // in the window
        QPoint by;
        QRect expected;
    } cases[] = {
        {"right edge", {1098, 400}, {60, 30}, {50, 40, 1160, 800}},
        {"bottom edge", {500, 799}, {-30, 50}, {50, 40, 1100, 850}},
        {"left edge", {1, 400}, {-40, 10}, {10, 40, 1140, 800}},
        {"top edge", {600, 2}, {5, -20}, {50, 20, 1100, 820}},
        {"bottom-right corner", {1097, 797}, {30, 20}, {50, 40, 1130, 820}},
        {"top-left corner", {2, 2}, {50, 30}, {100, 70, 1050, 770}},
        // Never smaller than the least size, whichever edge moves.
        {"left edge past the least width", {0, 400}, {300, 0}, {150, 40, 1000, 800}},
        {"top edge past the least height", {600, 0}, {0, 200}, {50, 80, 1100, 760}},
        // Inside the rim, below the header band: nothing moves.
        {"white area", {700, 700}, {40, 40}, start},
    };
    for (const Case& c : cases) {
        Restore(start);
        Drag(c.at, c.by);
        EXPECT_EQ(w.geometry(), c.expected) << c.where;
        const xvui::MainLayout layout = xvui::LayoutFor(w.width(), w.height());
        EXPECT_EQ(Button("selectState")->geometry(), layout.selectState) << c.where;
        EXPECT_EQ(Child("close")->geometry(), layout.close) << c.where;
        EXPECT_EQ(Child("pageArea")->geometry(), layout.pageArea) << c.where;
    }
    // The rim shows the sizing cursors, the rest the window's own.
    Restore(start);
    QTest::mouseMove(&w, {1098, 400});
    EXPECT_EQ(w.cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(&w, {1, 798});
    EXPECT_EQ(w.cursor().shape(), Qt::SizeBDiagCursor);
    // A control next to the rim keeps its own.
    EXPECT_EQ(Button("otherFunctions")->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(&w, {136, 400});
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
    // No control stands in the rim, so a press there always reaches the window.
    for (const QWidget* child : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) continue;
        EXPECT_TRUE(w.rect().adjusted(5, 5, -5, -5).contains(child->geometry()))
            << child->objectName().toStdString();
    }
    // Maximised, the rim resizes nothing.
    Restore(start);
    w.showMaximized();
    QApplication::processEvents();
    const QRect maximised = w.geometry();
    Drag({w.width() - 2, 300}, {-200, 0});
    EXPECT_EQ(w.geometry(), maximised);
}

TEST_F(WindowFrameTest, TheHeaderBandMovesTheWindowAndItsButtonsMinimiseMaximiseAndRestore) {
    Install();
    CXVUIDlg& w = Open();
    EXPECT_TRUE(w.isMaximized());
    const QRect start(50, 40, 1100, 800);
    Restore(start);
    Drag({300, 20}, {40, 30});
    EXPECT_EQ(w.geometry(), start.translated(40, 30));
    Drag({300, 60}, {40, 30});  // below the band: no move
    EXPECT_EQ(w.geometry(), start.translated(40, 30));

    // The maximise button restores what the program maximised, and maximises again.
    w.showMaximized();
    QApplication::processEvents();
    auto* maximize = Child<QPushButton>("maximize");
    ASSERT_NE(maximize, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return w.isMaximized(); }));
    // The restore undoes only the program's own maximise: the program last maximised at the
    // build, so the first click restores.
    maximize->click();
    EXPECT_FALSE(w.isMaximized());
    maximize->click();
    EXPECT_TRUE(w.isMaximized());
    Child<QPushButton>("minimize")->click();
    EXPECT_TRUE(w.isMinimized());
}

// Calls act once at the window's second show: the build's, after the start timer hid it.
class SecondShow : public QObject {
public:
    explicit SecondShow(std::function<void()> act) : m_act(std::move(act)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show && ++m_shows == 2) m_act();
        return false;
    }

private:
    std::function<void()> m_act;
    int m_shows = 0;
};

TEST_F(WindowFrameTest, TheWindowIsMaximisedOnceMoreAfterTheBuild) {
    Install();
    window = std::make_unique<CXVUIDlg>(xvui::ProgramFolders::InOneFolder(folder.Path()));
    // Taken out of its maximised state right after the build, the window is maximised again
    // by the build's second timer.
    bool restored = false;
    SecondShow watcher([&] {
        QTimer::singleShot(0, [&] {
            window->showNormal();
            restored = !window->isMaximized();
        });
    });
    window->installEventFilter(&watcher);
    window->show();
    ASSERT_TRUE(WaitUntil([&] { return restored; }));
    EXPECT_TRUE(window->UiBuilt());
    EXPECT_TRUE(WaitUntil([this] { return window->isMaximized(); }));
    window->removeEventFilter(&watcher);
}

TEST_F(WindowFrameTest, TheHeaderBandsMenuOpensTheAboutBox) {
    Install();
    CXVUIDlg& w = Open();
    // Below the band there is no menu.
    QContextMenuEvent below(QContextMenuEvent::Mouse, {300, 80}, w.mapToGlobal(QPoint(300, 80)));
    QApplication::sendEvent(&w, &below);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    QStringList items;
    QString aboutShown;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (const QAction* a : menu->actions()) items << a->text();
        // The about box the item opens is closed as soon as it shows.
        auto* poll = new QTimer(&w);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (auto* about = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
                aboutShown = about->objectName();
                about->reject();
                poll->deleteLater();
            }
        });
        poll->start(10);
        menu->actions().first()->trigger();
        menu->close();
    });
    QContextMenuEvent onBand(QContextMenuEvent::Mouse, {300, 20}, w.mapToGlobal(QPoint(300, 20)));
    QApplication::sendEvent(&w, &onBand);
    EXPECT_EQ(items, QStringList{QString::fromUtf8("PC-Vestra 정보(&A)...")});
    EXPECT_EQ(aboutShown, "CAboutDlg");
}

TEST_F(WindowFrameTest, TheWindowAndTheProgramsOtherDialogsCarryTheProgramIcon) {
    Install();
    // The window's own icon, without the program's start.
    const QImage own = Open().windowIcon().pixmap(32).toImage();
    ExpectDrawnAtBigAndSmallSize(window->windowIcon());
    EXPECT_TRUE(QApplication::windowIcon().isNull());
    window.reset();
    // From the program's start on, its other dialogs carry the same icon.
    {
        const CXVUIApp app({"XVUI"});
        CAboutDlg about(nullptr, false);
        ExpectDrawnAtBigAndSmallSize(about.windowIcon());
        EXPECT_EQ(about.windowIcon().pixmap(32).toImage(), own);
    }
    EXPECT_TRUE(QApplication::windowIcon().isNull());
}

}  // namespace
