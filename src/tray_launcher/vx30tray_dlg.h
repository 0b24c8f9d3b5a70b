#pragma once
// The launcher's main window: a dialog that is never shown (no window, no taskbar entry) and
// whose modal loop serves the tray icon's commands and the timers that start the server
// programs, the add-ons and the updater. Published as "PC-Vestra ServerTray", so that other
// programs reach its commands with the registered messages "WM_COMMAND" (wParam: 32780, 32771 or
// 32774) and "WM_TIMER" (wParam: 4 only).
//
// Threads: the UI thread only.

#include <QBasicTimer>
#include <QDialog>
#include <QEventLoop>
#include <QIcon>
#include <array>
#include <functional>
#include <memory>

#include "vx_msg.h"

class AddOnRunFlag;
class CSystemTray;

inline constexpr char kHideMessage[] = "PCVESTRA3.0*HIDE";
inline constexpr char kCommandMessage[] = "WM_COMMAND";
inline constexpr char kTimerMessage[] = "WM_TIMER";
inline constexpr char16_t kTrayWindowTitle[] = u"PC-Vestra ServerTray";
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// What the tray dialog works with; tests give their own.
struct TrayDlgOptions {
    // The launcher's folder with its trailing '/': programs, "VXUpgrade.ini", "AddOnSvr".
    // Empty: the executable's folder.
    QString programFolder;
    int addOnDelayMs = 1000;     // timer 1
    int programDelayMs = 10000;  // timers 2 and 3
    // The add-on scan's once-per-run flag; null: the process's.
    AddOnRunFlag* addOnRunFlag = nullptr;
    // The server administrator's password prompt; nonzero when accepted.
    std::function<int()> checkPassword;
};

class CVX30TrayDlg : public QDialog {
public:
    using Options = TrayDlgOptions;

    explicit CVX30TrayDlg(QWidget* parent = nullptr, Options options = {});
    ~CVX30TrayDlg() override;

    // Sets the dialog up and runs its loop, the dialog hidden, until EndDialog; returns the
    // code given to EndDialog.
    int DoModal();
    void EndDialog(int result);

    // Timer `id` (1 to 4) fired or arrived.
    void OnTimer(int id);
    void OnCommand(unsigned id);
    // True when the update-status word is 2104 (an update has finished).
    bool IsUpdateFinished();

    void accept() override;  // Enter changes nothing
    void reject() override;  // Esc and a close end the dialog, without the broadcast

    bool IsTimerSet(int id) const;
    CSystemTray* Tray() const { return m_pTray.get(); }
    const QString& ProgramFolder() const { return m_options.programFolder; }

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnInitDialog();
    void SetupTrayIcon();
    void HideWindowAndSetTitle();
    void SetTimer(int id, int periodMs);
    void KillTimer(int id);
    void OnProperties();
    void OnClientManagement();
    void OnExit();
    void StartServerPrograms();
    void StartUpdater();
    int Run(const QString& program, const QString& arguments = {});
    intptr_t OnOutsideMessage(const QString& message, intptr_t wParam);

    Options m_options;
    VXMsg m_updateStatus;
    QIcon m_hTrayImage;
    std::unique_ptr<CSystemTray> m_pTray;
    std::array<QBasicTimer, 5> m_timers;  // by the timer numbers 1 to 4
    QEventLoop m_loop;
    bool m_ended = false;
    int m_result = IDCANCEL;
};
