/*
 * Builds the settings window in two stages and handles its painting, input and timers. The
 * constructor creates and connects the controls, publishes the window and starts a 100 ms timer.
 * When that fires, OnTimer hides the window and either opens remote editing or runs
 * BuildUserInterface, which loads the catalogue, then the settings, selects category 0 and shows
 * the window. Each resize goes through PlaceControls, which takes positions from LayoutFor and
 * tells the loaded pages their new size. Window drags go to the system first, with a fallback
 * whose state lasts from press to release.
 */
#include "window/xvui_dlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>

#include "XVDialog.h"
#include "XVGCode.h"
#include "XVRes.h"
#include "desktop.h"
#include "dialog_units.h"
#include "dialogs/etc_menu_dlg.h"
#include "dialogs/xvui_about_dlg.h"
#include "grad_button_ex.h"
#include "image_button.h"
#include "ini_profile.h"
#include "paths.h"
#include "program_strings.h"
#include "prompts.h"
#include "remote/remote_editing.h"
#include "trace.h"
#include "window/frame_painter.h"
#include "window/main_dlg_host.h"
#include "window/main_layout.h"
#include "window/program_icon.h"

using namespace xvui;

const char* const kHideMessageName = "PCVESTRA3.0*HIDE";
CXVUIDlg* g_pMainDlg = nullptr;
int g_bSilentClose = 0;
int g_nRebootDelay = 15;

namespace {

CGradButtonEx* GradButton(QWidget* parent, const QString& name, const QString& caption = {}) {
    auto* b = new CGradButtonEx(parent);
    b->setObjectName(name);
    b->setText(caption);
    return b;
}

// A tab's label stands below its picture, from kTabCaptionTop down to the rim; a label whose
// font needs more height (or a second line) rises into the picture rather than be cut.
constexpr int kTabCaptionTop = 85;
constexpr int kTabCaptionMargin = 2;

// Measures the wrapped caption at the tab's current width and font, so it must run again after a
// change of size or text. On a 115 x 109 tab the bottom is 107: a caption 20 high starts at 85,
// one 40 high starts at 67.
void FitTabCaption(CGradButtonEx* tab) {
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    const int w = tab->width() - 2 * kTabCaptionMargin;
    const int needed =
        tab->text().isEmpty()
            ? 0
            : QFontMetrics(tab->font()).boundingRect(QRect(0, 0, w, 0), flags, tab->text()).height();
    const int bottom = tab->height() - kTabCaptionMargin;
    // The outer max keeps the area inside the tab when the caption is taller than the tab itself.
    const int top = std::max(0, std::min(kTabCaptionTop, bottom - needed));
    tab->SetTextRect(QRect(kTabCaptionMargin, top, w, bottom - top));
}

CImageButton* ImageButton(QWidget* parent, const QString& name) {
    auto* b = new CImageButton(parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

CXVUIDlg::CXVUIDlg(const ProgramFolders& folders, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint),
      m_folders(folders) {
    setObjectName("CXVUIDlg");
    setMouseTracking(true);  // the rim shows the sizing cursors
    g_pMainDlg = this;
    m_strTitle = QString::fromUtf16(LoadStringDLLW(24114));

    m_btnMinimize = ImageButton(this, "minimize");
    m_btnMaximize = ImageButton(this, "maximize");
    m_btnClose = ImageButton(this, "close");
    m_wndPageArea = new QWidget(this);
    m_wndPageArea->setObjectName("pageArea");
    for (int k = 0; k < 8; ++k) {
        m_btnFunction[std::size_t(k)] = GradButton(this, QStringLiteral("function%1").arg(k));
        m_btnSwitch[std::size_t(k)] =
            GradButton(this, QStringLiteral("switch%1").arg(k), QStringLiteral("ON"));
    }
    for (int k = 0; k < 6; ++k) {
        m_btnCategory[std::size_t(k)] = GradButton(this, QStringLiteral("category%1").arg(k));
    }
    m_btnOtherFunctions = GradButton(this, "otherFunctions", QString::fromUtf8("기타 기능"));
    m_btnSelectState = GradButton(this, "selectState", QString::fromUtf8("보호상태선택"));
    m_btnProtectState = GradButton(this, "protectState");
    // The window's sizing cursors stop at its controls.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A child without a cursor of its own shows its parent's, so a sizing cursor set on the
        // window would otherwise stay visible over the buttons.
        child->setCursor(Qt::ArrowCursor);
    }

    connect(m_btnMinimize, &QPushButton::clicked, this, [this] { showMinimized(); });
    connect(m_btnMaximize, &QPushButton::clicked, this, [this] { ToggleMaximized(); });
    connect(m_btnClose, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    for (int k = 0; k < 6; ++k) {
        connect(m_btnCategory[std::size_t(k)], &QPushButton::clicked, this,
                [this, k] { SelectCategory(k); });
    }
    for (int k = 0; k < 8; ++k) {
        connect(m_btnFunction[std::size_t(k)], &QPushButton::clicked, this,
                [this, k] { SelectFunction(k); });
        connect(m_btnSwitch[std::size_t(k)], &QPushButton::clicked, this, [this, k] {
            if (k < 2) {
                ToggleSwitchWithConfirm(k);
            } else {
                // The value read is handed on as the new state, where 1 means on and 0 means off;
                // no separate inversion is needed here.
                SetFunctionSwitch(k, ReadDisableValue(m_nCurCategory, k));
            }
        });
    }
    connect(m_btnOtherFunctions, &QPushButton::clicked, this, [this] { OnOtherFunctions(); });
    connect(m_btnSelectState, &QPushButton::clicked, this, [this] { OnSelectProtectionState(); });
    connect(m_btnProtectState, &QPushButton::clicked, this, [this] { OnSelectProtectionState(); });

    // OnInitDialog. Published under its title, hidden or not, so that a second start finds it;
    // the end announcement "PCVESTRA3.0*HIDE" asks nothing of it (its own included).
    setWindowIcon(ProgramIcon());
    setWindowTitle(m_strTitle);
    platform::desktop::Publish(this);
    platform::desktop::SetMessageHandler(
        this, [](const QString&, intptr_t, intptr_t) -> intptr_t { return 0; });
    // "XVSCEdit.exe" is the executable "XVSCEdit" here, as the program start finds it.
    m_bScheduleEditor = QFile::exists(platform::paths::ResolveCaseInsensitive(
                            m_folders.program + QStringLiteral("XVSCEdit")))
                            ? 1
                            : 0;
    SetupButtons();
    OrderTabs();
    resize(DialogSize(this, 522, 372));
    // Leaves the loading to the event loop, which DoModal starts after the constructor has
    // returned.
    SetTimer(TIMER_START, 100);
}

CXVUIDlg::~CXVUIDlg() {
    for (auto& [number, timer] : m_timers) timer.stop();
    platform::desktop::Unpublish(this);
    // Must happen in the destructor body: members, and with them the plug-ins in m_pages, are
    // destroyed before QWidget deletes its children, so a page left to its parent would outlive
    // its code.
    FreePages();
    // The check keeps a window that goes away late from clearing the pointer of one created after
    // it.
    if (g_pMainDlg == this) g_pMainDlg = nullptr;
}

int CXVUIDlg::DoModal() {
    QEventLoop loop;
    // The loop waits for the finished signal and not for the window to disappear, so the hide() in
    // OnTimer leaves it running.
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    loop.exec(QEventLoop::DialogExec);
    return result();
}

void CXVUIDlg::FreePages() {
    // A page's code lives in its plug-in: every page goes before any plug-in is unloaded.
    for (PageRecord& slot : m_pages) {
        delete slot.page;
        // Cleared so that loops over the slots see them as empty and a second FreePages deletes
        // nothing twice.
        slot.page = nullptr;
    }
    for (PageRecord& slot : m_pages) slot.module.reset();
}

void CXVUIDlg::SetupButtons() {
    const QString face = ProgramString(IDS_BUTTON_FONT);
    for (CImageButton* b : {m_btnMinimize, m_btnMaximize, m_btnClose}) b->SetBkColor(kHeaderBlue);
    m_btnMinimize->SetImage(146, 152, 0, 0, 0, 0, 0);
    m_btnMaximize->SetImage(145, 151, 0, 0, 0, 0, 0);
    m_btnClose->SetImage(144, 150, 0, 0, 0, 0, 0);
    auto common = [&](CGradButtonEx* b, int size) {
        b->SetBkColor(kWhite);
        b->SetTextDrawColor(0);
        b->SetShadowMode(0);
        b->FontSetting(face, size, 0);
    };
    for (CGradButtonEx* b : m_btnCategory) common(b, 18);  // caption area: FitTabCaption
    // The index later picks a row of kTabImages, so each category starts on a row that exists.
    for (CategoryEntry& c : m_catalog.categories) c.imageIndex = 0;
    for (CGradButtonEx* b : m_btnFunction) {
        common(b, 14);
        b->SetImage(137, 137, 137, 137, 136, 136, 136, 136, 1);
    }
    for (CGradButtonEx* b : m_btnSwitch) {
        common(b, 14);
        b->SetImage(138, 138, 138, 138, 139, 139, 139, 139, 1);
        b->SetIsSwitchButton(1);
        b->SetSwitchButtonSecondText(QStringLiteral("OFF"));
    }
    for (CGradButtonEx* b : {m_btnOtherFunctions, m_btnSelectState}) {
        common(b, 16);
        b->SetImage(136, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    common(m_btnProtectState, 16);
    const int face8 = m_nProtectState == 1 ? 136 : 158;
    m_btnProtectState->SetImage(face8, face8, face8, face8, face8, face8, face8, face8, 1);
}

void CXVUIDlg::OrderTabs() {
    // The controls of the pages follow the header buttons, where the page area stands.
    QWidget* last = m_btnClose;
    // The focus chain is a ring, so the walk ends when it comes back to the window. Afterwards
    // last is the final page control that takes Tab, or the close button if there is none.
    // Controls created later are not in this order until it is computed again.
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
        if (m_wndPageArea->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) last = w;
    }
    QList<QWidget*> order;
    for (CGradButtonEx* b : m_btnFunction) order << b;
    for (CGradButtonEx* b : m_btnCategory) order << b;
    for (CGradButtonEx* b : m_btnSwitch) order << b;
    order << m_btnOtherFunctions << m_btnSelectState << m_btnProtectState;
    for (QWidget* next : order) {
        // Puts next directly behind last, so the chain grows one control at a time and the page
        // controls before it keep their own order.
        setTabOrder(last, next);
        last = next;
    }
}

void CXVUIDlg::keyPressEvent(QKeyEvent* event) {
    // A focused button takes Enter itself; from any other control Enter does nothing here.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries KeypadModifier, which is masked out so that both Enter
    // keys are treated alike.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // accept() is overridden to do nothing, and returning here keeps QDialog from clicking a
        // default button. Escape still reaches QDialog below, which calls reject() and so starts
        // the close.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CXVUIDlg::PlaceControls() {
    const MainLayout l = LayoutFor(width(), height());
    m_btnMinimize->setGeometry(l.minimize);
    m_btnMaximize->setGeometry(l.maximize);
    m_btnClose->setGeometry(l.close);
    m_wndPageArea->setGeometry(l.pageArea);
    for (std::size_t k = 0; k < 8; ++k) {
        m_btnFunction[k]->setGeometry(l.functions[k]);
        m_btnSwitch[k]->setGeometry(l.switches[k]);
    }
    for (std::size_t k = 0; k < 6; ++k) {
        m_btnCategory[k]->setGeometry(l.categories[k]);
        // Needs the geometry set just above, because the caption area is computed from the tab's
        // width and height.
        FitTabCaption(m_btnCategory[k]);
    }
    m_btnProtectState->setGeometry(l.protectState);
    m_btnOtherFunctions->setGeometry(l.otherFunctions);
    m_btnSelectState->setGeometry(l.selectState);
    // The same size as pageArea in LayoutFor, so the two must change together. A window of 1000 x
    // 760 gives pages of 850 x 560.
    const int pw = width() - 150, ph = height() - 200;
    for (PageRecord& slot : m_pages) {
        // Relies on the slots being filled from the front without gaps; a page behind an empty
        // slot would not be resized.
        if (!slot.page) break;
        slot.page->setGeometry(0, 0, pw, ph);
        slot.page->update();
        PostPageMessage(slot.page, WM_PAGE_RESIZE, quintptr(pw), qintptr(ph));
    }
    update();
}

void CXVUIDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceControls();
}

void CXVUIDlg::paintEvent(QPaintEvent*) {
    // Until the build is done the catalogue has not supplied the button count, so nothing is
    // drawn.
    if (!m_bUiBuilt) return;
    QPainter painter(this);
    // Schedule buttons stand in the same row as the category's functions and need separators too:
    // three functions and one schedule button make four buttons and three lines.
    const int buttons =
        m_catalog.categories[std::size_t(m_nCurCategory)].functionCount + m_nScheduleButtons;
    PaintFrame(painter, width(), height(), buttons, m_strTitle, ProgramString(IDS_SWITCH_CAPTION));
}

Qt::Edges CXVUIDlg::EdgesAt(QPointF pos) const {
    Qt::Edges edges;
    if (isMaximized() || isMinimized()) return edges;
    // In a window 1000 wide, x 0 to 4 is the left edge and 995 to 999 the right. The horizontal
    // and vertical tests are independent, so a corner yields two edges.
    if (pos.x() < kResizeBorder) edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
    if (pos.y() < kResizeBorder) edges |= Qt::TopEdge;
    if (pos.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
    return edges;
}

namespace {

// Expects at least one edge, since an empty set would fall through to the vertical cursor;
// mouseMoveEvent checks this before calling.
Qt::CursorShape ResizeCursor(Qt::Edges edges) {
    const bool h = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool v = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (h && v) {
        // Top left and bottom right lie on the diagonal that falls to the right; the other two
        // corners take the opposite cursor.
        const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) ||
                             edges == (Qt::RightEdge | Qt::BottomEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return h ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

}  // namespace

void CXVUIDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The rim is the sizing border a frameless window lacks.
        const Qt::Edges edges = EdgesAt(event->position());
        // Tested before the header band, because the top five rows belong to both and must resize
        // rather than move.
        if (edges) {
            if (windowHandle() && windowHandle()->startSystemResize(edges)) return;
            // Reached when there is no native window or the system declines. The starting geometry
            // and press point are kept so that mouseMoveEvent can work from the total distance and
            // not add up single steps.
            m_resizeEdges = edges;
            m_resizeStart = geometry();
            m_resizePress = event->globalPosition().toPoint();
            return;
        }
        // The header band is the window's caption: it drags the window.
        if (event->position().y() < kHeaderHeight) {
            if (windowHandle() && windowHandle()->startSystemMove()) return;
            m_dragging = true;
            // The distance from the window's corner to the cursor; subtracting it on each move
            // keeps the grabbed point under the cursor.
            m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
            return;
        }
    }
    QDialog::mousePressEvent(event);
}

void CXVUIDlg::mouseMoveEvent(QMouseEvent* event) {
    if (m_resizeEdges) {
        const QPoint d = event->globalPosition().toPoint() - m_resizePress;
        // A minimum size of zero is raised to one pixel, so the rectangle cannot turn inside out.
        const QSize least = minimumSize().expandedTo(QSize(1, 1));
        QRect r = m_resizeStart;
        if (m_resizeEdges & Qt::LeftEdge) {
            // QRect's right() is left + width - 1, hence the + 1. With x from 100 to 1299 and a
            // least width of 1000, the left edge stops at 300, which leaves exactly 1000 pixels
            // while the right edge stays where it is.
            r.setLeft(std::min(r.left() + d.x(), r.right() + 1 - least.width()));
        }
        if (m_resizeEdges & Qt::RightEdge) {
            r.setRight(std::max(r.right() + d.x(), r.left() + least.width() - 1));
        }
        if (m_resizeEdges & Qt::TopEdge) {
            r.setTop(std::min(r.top() + d.y(), r.bottom() + 1 - least.height()));
        }
        if (m_resizeEdges & Qt::BottomEdge) {
            r.setBottom(std::max(r.bottom() + d.y(), r.top() + least.height() - 1));
        }
        setGeometry(r);
        return;
    }
    if (m_dragging) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        return;
    }
    // The cursor follows the rim only while no button is held, so a press that began elsewhere
    // does not change it. These moves arrive without a button because the constructor turned mouse
    // tracking on.
    if (event->buttons() == Qt::NoButton) {
        const Qt::Edges edges = EdgesAt(event->position());
        if (edges) {
            setCursor(ResizeCursor(edges));
        } else {
            unsetCursor();
        }
    }
    QDialog::mouseMoveEvent(event);
}

void CXVUIDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Ends either kind of fallback drag, whichever button was released.
    m_dragging = false;
    m_resizeEdges = {};
    QDialog::mouseReleaseEvent(event);
}

void CXVUIDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window menu of the caption band, with the about box when its text exists.
    const QString about = ProgramString(IDS_SYSMENU_ABOUT);
    if (event->pos().y() >= kHeaderHeight || about.isEmpty()) return;
    QMenu menu(this);
    menu.addAction(about, this, [this] { ShowAbout(); });
    menu.exec(event->globalPos());
}

void CXVUIDlg::OnOtherFunctions() {
    // The host refers to this window and lives on the stack, which is enough because exec()
    // returns only when the dialog has ended.
    xvui::MainDlgHost host(*this);
    CETCMenuDlg dialog(host, this);
    dialog.exec();
}

void CXVUIDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CXVUIDlg::ToggleMaximized() {
    // The choice follows m_bMaximized and not the window's real state, so code that maximises the
    // window elsewhere must set the flag as well, as OnTimer does.
    if (m_bMaximized == 1) {
        m_bMaximized = 0;
        showNormal();
    } else {
        m_bMaximized = 1;
        showMaximized();
    }
}

void CXVUIDlg::SetTimer(int number, int ms) {
    // The map entry is created on first use; setting a number that is already running restarts it
    // with the new interval.
    m_timers[number].start(ms, this);
}

void CXVUIDlg::KillTimer(int number) {
    auto it = m_timers.find(number);
    if (it != m_timers.end()) it->second.stop();
}

bool CXVUIDlg::IsTimerSet(int number) const {
    const auto it = m_timers.find(number);
    return it != m_timers.end() && it->second.isActive();
}

void CXVUIDlg::timerEvent(QTimerEvent* event) {
    for (auto& [number, timer] : m_timers) {
        // Translates Qt's timer id back to the window's own number. A stopped timer has id 0 and
        // matches no event.
        if (timer.timerId() == event->timerId()) {
            OnTimer(number);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void CXVUIDlg::OnTimer(int number) {
    // Makes each timer fire once. It is stopped before the work because a message box shown during
    // the build runs its own event loop, in which the timer could otherwise fire again and start a
    // second build.
    KillTimer(number);
    switch (number) {
        case TIMER_START:
            hide();
            if (!m_folders.serverMode) {
                BuildUserInterface();
            } else {
                OpenRemoteEditing();
            }
            break;
        case TIMER_MAXIMIZE:
            m_bMaximized = 1;
            showMaximized();
            break;
        default:
            break;
    }
}

void CXVUIDlg::TellWhenNoCatalog() {
    if (m_folders.serverMode || m_catalog.categoryCount > 0 || m_pages[0].page) return;
    const QString path = CatalogPath();
    const bool missing = !QFileInfo(path).isFile();
    // A file that has sections but gave no category is passed over here; the message covers a
    // missing file or one without any section.
    if (!missing && !platform::ini::SectionNames(path).isEmpty()) return;
    platform::Report(QStringLiteral("no catalogue: %1 is %2")
                         .arg(QDir::toNativeSeparators(path),
                              missing ? QStringLiteral("missing") : QStringLiteral("empty")));
    prompt::MessageRequest message;
    message.text = ProgramString(IDS_CATALOG_MISSING).arg(QDir::toNativeSeparators(path));
    message.caption = ProgramString(IDS_APP_TITLE);
    message.type = prompt::kMbOk | prompt::kMbIconExclamation;
    message.key = QString::number(IDS_CATALOG_MISSING);
    prompt::Current().Message(message);
}

int CXVUIDlg::BuildUserInterface() {
    LoadCatalog();
    if (!Closing()) TellWhenNoCatalog();
    // A close that came while one of those messages was up has ended the run: nothing is
    // loaded into the pages, and the window is not shown.
    if (Closing()) return 1;
    for (int i = 0; i < m_catalog.categoryCount; ++i) {
        const int set = m_catalog.categories[std::size_t(i)].imageIndex;
        // The row holds the normal, selected and pressed pictures, so set 0 passes 130, 147, 130,
        // 130 and then 135 four times. The index must be 0 to 4, the rows of kTabImages.
        const int* t = kTabImages[set];
        m_btnCategory[std::size_t(i)]->SetImage(t[0], t[1], t[0], t[0], t[2], t[2], t[2], t[2], 1);
        FitTabCaption(m_btnCategory[std::size_t(i)]);  // the catalogue gave its label
    }
    // Comes after the catalogue and before the protection button, whose caption and check mark are
    // taken from m_nProtectState as it stands after loading.
    LoadSettings();
    m_btnProtectState->setText(
        ProgramString(m_nProtectState == 1 ? IDS_PROTECT_RUNNING : IDS_PROTECT_STOPPED));
    m_btnProtectState->SetCheck(m_nProtectState == 1 ? 1 : 0);
    SelectCategory(0);
    // m_bMaximized is still 0 on a first build, so this toggle maximises the window.
    ToggleMaximized();
    show();
    // From here on paintEvent draws the frame, which needs the catalogue and the current category
    // to be in place.
    m_bUiBuilt = 1;
    // Set only now, so the smaller size given in the constructor was not forced up. The fallback
    // resize in mouseMoveEvent reads this same minimum.
    setMinimumSize(kMinTrackWidth, kMinTrackHeight);
    // Maximises the window once more after 100 ms, when the event loop is running again; OnTimer
    // sets the flag to 1 directly, so this second pass cannot toggle it back.
    SetTimer(TIMER_MAXIMIZE, 100);
    platform::Trace(QStringLiteral("settings window built"));
    return 1;
}
