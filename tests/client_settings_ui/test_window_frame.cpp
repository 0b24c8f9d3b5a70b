// The frame of the borderless settings window: its rim resizes it. The offscreen platform
// refuses the system's resize, so the program's own handling is what runs here.
#include <QTest>

#include "main_layout.h"
#include "window_fixture.h"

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

}  // namespace
