#pragma once
// One icon in the desktop's notification area with a tip. A right click opens the tray menu
// (the menu resource numbered as the icon), a double click runs its default entry; the chosen
// command reaches the application's main window as WM_COMMAND. Without a notification area
// (no tray host, Qt's offscreen platform) the icon cannot be created and every icon operation
// does nothing.
//
// Threads: the UI thread only.

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdint>
#include <memory>

class CSystemTray : public QObject {
public:
    CSystemTray();
    ~CSystemTray() override;
    CSystemTray(const CSystemTray&) = delete;
    CSystemTray& operator=(const CSystemTray&) = delete;

    // Shows the icon with its tip (cut to 127 characters). Notifications go to `parent` as
    // `callbackMessage` window messages when one is given, else to this object's WindowProc.
    // False when the icon could not be shown; the object then stays inert.
    bool CreateTrayIcon(QWidget* parent, unsigned callbackMessage, const QString& tip,
                        const QIcon& icon, unsigned id);
    void RemoveTrayIcon();
    bool SetTrayIcon(const QIcon& icon);
    // The menu's default entry, as a position or as a command number. True when the tray menu
    // exists (or the values are those stored already).
    bool SetDefaultItem(unsigned item, bool byPosition);

    // The callback message goes to HandleTrayMessage; others are not handled (0).
    intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam);
    // A mouse notification for icon `id`: right button released opens the menu, a double click
    // sends the default command to the main window and waits for it. 1 when handled, 0 for
    // another icon or when the menu cannot be loaded.
    virtual intptr_t HandleTrayMessage(uintptr_t id, intptr_t mouseMessage);

    bool StopIconAnimation();
    bool NextAnimationIcon();

    bool IsEnabled() const { return m_bEnabled; }
    QString Tip() const { return m_tip; }
    unsigned IconId() const { return m_id; }
    // The icon object standing for the shell's icon; null before CreateTrayIcon.
    QSystemTrayIcon* TrayIcon() const { return m_icon.get(); }

protected:
    void timerEvent(QTimerEvent* event) override;
    void OnTimer(int timer);

private:
    void ResetState();
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    bool m_bEnabled = false;
    [[maybe_unused]] bool m_bHidden = false;
    // The shell's icon record.
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QPointer<QWidget> m_notifyWindow;
    unsigned m_id = 0;
    unsigned m_callbackMessage = 0;
    QIcon m_shownIcon;
    QString m_tip;
    // An animation: the icons shown in turn by the timer until the period (seconds) ends.
    QList<QIcon> m_IconList;
    int m_uIDTimer = 0;
    int m_nCurrentIcon = 0;
    QDateTime m_StartTime;
    int m_nAnimationPeriod = 0;
    QIcon m_hSavedIcon;
    unsigned m_DefaultMenuItemID = 0;
    bool m_DefaultMenuItemByPos = true;
};
