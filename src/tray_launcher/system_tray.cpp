/*
 * Turns activations of a Qt tray icon into Windows mouse messages, and those into WM_COMMAND for
 * the main window. OnActivated translates the reason and sends it to the notify window or, with
 * none, through WindowProc to HandleTrayMessage, which loads the menu afresh whenever it needs
 * one. Until CreateTrayIcon has succeeded, SetTrayIcon and RemoveTrayIcon do nothing, so an
 * animation step changes no picture either.
 */
#include "system_tray.h"

#include <QCursor>
#include <QMenu>
#include <QTimerEvent>
#include <cmath>

#include "tray_resources.h"
#include "window_message.h"

namespace {

// Counted in UTF-16 units, as QString counts its length.
constexpr int kMaxTip = 127;

intptr_t MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Context:
            return WM_RBUTTONUP;
        case QSystemTrayIcon::DoubleClick:
            return WM_LBUTTONDBLCLK;
        case QSystemTrayIcon::Trigger:
            return WM_LBUTTONUP;
        case QSystemTrayIcon::MiddleClick:
            return WM_MBUTTONUP;
        case QSystemTrayIcon::Unknown:
            break;
    }
    // HandleTrayMessage answers this with 1 and does nothing else.
    return WM_MOUSEMOVE;
}

QAction* EntryAt(QMenu* popup, unsigned item, bool byPosition) {
    const QList<QAction*> entries = popup->actions();
    // Separators count as positions: in the tray menu 1 is the second entry, 2 the separator and 3
    // the last entry.
    if (byPosition) return item < unsigned(entries.size()) ? entries[item] : nullptr;
    for (QAction* entry : entries) {
        if (CommandOf(entry) == item) return entry;
    }
    return nullptr;
}

}  // namespace

CSystemTray::CSystemTray() : m_StartTime(QDateTime::fromMSecsSinceEpoch(0)) {
    ResetState();
}

CSystemTray::~CSystemTray() {
    RemoveTrayIcon();
    m_IconList.clear();
    m_icon.reset();
}

void CSystemTray::ResetState() {
    m_id = 0;
    m_callbackMessage = 0;
    m_shownIcon = QIcon();
    m_tip.clear();
    m_notifyWindow = nullptr;
    m_bEnabled = false;
    m_bHidden = false;
    m_uIDTimer = 0;
    m_hSavedIcon = QIcon();
    m_DefaultMenuItemID = 0;
    m_DefaultMenuItemByPos = true;
}

bool CSystemTray::CreateTrayIcon(QWidget* parent, unsigned callbackMessage, const QString& tip,
                                 const QIcon& icon, unsigned id) {
    // Made once and reused, so that a second call does not connect the signal twice.
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        connect(m_icon.get(), &QSystemTrayIcon::activated, this, &CSystemTray::OnActivated);
    }
    m_notifyWindow = parent;
    m_id = id;
    m_callbackMessage = callbackMessage;
    m_shownIcon = icon;
    m_tip = tip.left(kMaxTip);
    // The cut can split a surrogate pair; the lone first half is dropped, which leaves 126 units.
    if (m_tip.size() == kMaxTip && m_tip.back().isHighSurrogate()) m_tip.chop(1);
    m_icon->setIcon(icon);
    m_icon->setToolTip(m_tip);
    // No notification area: the shell would refuse the icon.
    m_bEnabled = QSystemTrayIcon::isSystemTrayAvailable();
    if (m_bEnabled) m_icon->show();
    return m_bEnabled;
}

void CSystemTray::RemoveTrayIcon() {
    // m_bEnabled is true only once m_icon exists, so the pointer needs no test of its own.
    if (!m_bEnabled) return;
    m_icon->hide();
    m_bEnabled = false;
}

bool CSystemTray::SetTrayIcon(const QIcon& icon) {
    if (!m_bEnabled) return false;
    m_shownIcon = icon;
    m_icon->setIcon(icon);
    return true;
}

bool CSystemTray::SetDefaultItem(unsigned item, bool byPosition) {
    if (m_DefaultMenuItemID == item && m_DefaultMenuItemByPos == byPosition) return true;
    m_DefaultMenuItemID = item;
    m_DefaultMenuItemByPos = byPosition;
    // The menu is loaded only to learn whether it exists; the new values stay stored even when the
    // answer is false.
    return LoadMenuPopup(m_id) != nullptr;
}

void CSystemTray::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    const intptr_t mouse = MouseMessageOf(reason);
    // A QPointer: once the notify window is destroyed it reads null, and notifications go to
    // WindowProc.
    if (m_notifyWindow) {
        SendWindowMessage(m_notifyWindow, m_callbackMessage, m_id, mouse);
    } else {
        WindowProc(m_callbackMessage, m_id, mouse);
    }
}

intptr_t CSystemTray::WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == m_callbackMessage) return HandleTrayMessage(wParam, lParam);
    return 0;
}

intptr_t CSystemTray::HandleTrayMessage(uintptr_t id, intptr_t mouseMessage) {
    if (id != m_id) return 0;
    QWidget* target = MainWindow();
    const unsigned mouse = unsigned(mouseMessage) & 0xFFFF;
    if (mouse == WM_RBUTTONUP) {
        std::unique_ptr<QMenu> popup = LoadMenuPopup(m_id);
        if (!popup) return 0;
        popup->setDefaultAction(EntryAt(popup.get(), m_DefaultMenuItemID, m_DefaultMenuItemByPos));
        const QPoint at = QCursor::pos();
        if (target != nullptr && target->isVisible()) target->activateWindow();
        // Blocks until the menu closes. A dismissed menu gives null, which CommandOf turns into 0;
        // the action belongs to the popup, so it is read while the popup lives.
        const QAction* chosen = popup->exec(at);
        // Queued as a menu's command is: the handler may delete this object (Exit).
        if (const unsigned command = CommandOf(chosen); command != 0 && target != nullptr) {
            PostWindowMessage(target, WM_COMMAND, command, 0);
        }
        return 1;
    }
    if (mouse == WM_LBUTTONDBLCLK) {
        if (target != nullptr && target->isVisible()) target->activateWindow();
        unsigned command = m_DefaultMenuItemID;
        if (m_DefaultMenuItemByPos) {
            std::unique_ptr<QMenu> popup = LoadMenuPopup(m_id);
            if (!popup) return 0;
            // A position has to be looked up in the menu to get its command: position 1 gives
            // 32771.
            command = CommandOf(EntryAt(popup.get(), m_DefaultMenuItemID, true));
        }
        // Nothing of this object is touched after the command: it may delete the tray.
        SendWindowMessage(target, WM_COMMAND, command, 0);
        return 1;
    }
    return 1;
}

void CSystemTray::timerEvent(QTimerEvent* event) {
    OnTimer(event->timerId());
}

void CSystemTray::OnTimer(int) {
    const double seconds = m_StartTime.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    const long long elapsed = std::llround(seconds);
    // Seconds are rounded: with a period of 5 the animation goes on at 5.4 s (5) and stops at 5.5
    // s (6). A period of 0 sets no time limit.
    if (m_nAnimationPeriod > 0 && elapsed > m_nAnimationPeriod) {
        StopIconAnimation();
    } else {
        NextAnimationIcon();
    }
}

bool CSystemTray::StopIconAnimation() {
    bool killed = false;
    if (m_uIDTimer != 0) {
        killTimer(m_uIDTimer);
        killed = true;
    }
    m_uIDTimer = 0;
    // A null saved icon means that there is nothing to restore, and the picture shown stays.
    if (!m_hSavedIcon.isNull()) SetTrayIcon(m_hSavedIcon);
    m_hSavedIcon = QIcon();
    return killed;
}

bool CSystemTray::NextAnimationIcon() {
    if (m_IconList.isEmpty()) return false;
    // Steps first, then shows, wrapping at the end: of three icons, index 2 is followed by 0. The
    // test above also keeps the modulo from dividing by zero.
    m_nCurrentIcon = (m_nCurrentIcon + 1) % int(m_IconList.size());
    return SetTrayIcon(m_IconList[m_nCurrentIcon]);
}
