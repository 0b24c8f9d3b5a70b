#pragma once
// The settings window: a borderless window with up to six category tabs down its left side, up
// to eight function buttons of the selected category across the top, the ON/OFF switch of the
// selected function and its settings page (from a plug-in) below. It loads the catalogue and
// the settings when it is built, saves them and starts the protection switcher when it closes.
//
// Threads: the UI thread only (the pages may finish a load or save on a thread of their own).

#include <QBasicTimer>
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QString>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "catalogue/catalog.h"
#include "plugin_library.h"
#include "program_stop.h"
#include "storage/change_log.h"
#include "window/program_folders.h"

class CGradButtonEx;
class CImageButton;
class CXVDialog;
class QMenu;
namespace xvui {
class RemoteEditing;
}

// The factory a page plug-in exports under the catalogue's FUNC name: a new page, not yet a
// window, or null.
using PageFactory = CXVDialog* (*)();

// One loaded page. The page is deleted before its plug-in is unloaded.
struct PageRecord {
    QString name;
    QString section;
    std::unique_ptr<platform::PluginLibrary> module;
    PageFactory factory = nullptr;
    CXVDialog* page = nullptr;
};

// The registered message that the settings program and the tray announce their end with.
extern const char* const kHideMessageName;  // "PCVESTRA3.0*HIDE"

class CXVUIDlg : public QDialog, private xvui::CatalogHost {
public:
    explicit CXVUIDlg(const xvui::ProgramFolders& folders = xvui::ProgramFolders::OfThisRun(),
                      QWidget* parent = nullptr);
    ~CXVUIDlg() override;

    // Shows the window and runs until it ends; its result. Unlike exec(), hiding the window
    // does not end the run: it stays hidden while it builds, and after protection ended.
    int DoModal();

    // Loads catalogue and settings, shows the window maximised. Returns 1.
    int BuildUserInterface();
    void SelectCategory(int category);
    void SelectFunction(int function);
    // e = 1: function k of the current category is now on, 0: off.
    void SetFunctionSwitch(int k, int e);
    int ToggleSwitchWithConfirm(int k);

    int LoadCatalog();
    CXVDialog* LoadPage(QWidget* container, int index, const QString& section,
                        const QByteArray& func, int id);
    int ReadDisableValue(int category, int index) const;

    void LoadSettings();
    int LoadSettingsFrom(const QString& path);
    int SaveAll();
    // tellFailure false: a data file that cannot take its name is not told here either, for a
    // caller that tells every failure itself.
    int SaveSettingsTo(const QString& path, bool tellFailure = true);
    int WriteGeneralItems();
    int WriteChangeLog();
    int OfferDefaultSchedule();

    void OnBnClickedCancel();
    void OnSelectProtectionState();
    // The other-functions dialog and the about box, modal.
    void OnOtherFunctions();
    void ShowAbout();

    // The tables of the catalogue and the pages.
    const xvui::CatalogTables& Catalog() const { return m_catalog; }
    const std::array<PageRecord, xvui::kPageSlots>& Pages() const { return m_pages; }
    int CurrentCategory() const { return m_nCurCategory; }
    int CurrentFunction() const { return m_nCurFunction; }
    bool UiBuilt() const { return m_bUiBuilt != 0; }
    // The timer of that number (TIMER_START, TIMER_MAXIMIZE) runs and has not fired yet.
    bool IsTimerSet(int number) const;
    // The close sequence has begun and the run is ending: a build that resumes after a message
    // of its own (a close came while it was up) stops, and nothing more is built.
    bool Closing() const { return m_bClosing != 0; }
    // The server-mode run; null in client mode and before it opens.
    xvui::RemoteEditing* Remote() const { return m_remote.get(); }
    const xvui::ProgramFolders& Folders() const { return m_folders; }

    // The state the small dialogs reach through g_pMainDlg.
    QString m_szPassword;  // at most 20 units
    int m_nProtectState = 0;
    int m_bDataFileSaved = 0;
    int m_bSaveOnClose = 0;
    int m_bDontApply = 0;
    int m_bNetworkFailure = 0;

    // Tests shorten these.
    xvui::SecondsClock clock = xvui::SystemSeconds;
    std::chrono::milliseconds pageWaitLimit{10000};

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public:
    // Enter does nothing (a focused button takes it itself); Escape and the close button start
    // the close sequence.
    void accept() override {}
    void reject() override { OnBnClickedCancel(); }

private:
    void CategoryAdded(int index, const QString& name) override;
    bool MakePage(int slot, const QString& section, const QString& name, const QByteArray& func,
                  int id) override;
    void PageLoadFailed(const QString& section) override;
    void MorePagesFailed(int count) override;
    bool StopReading() const override { return Closing(); }

    void SetupButtons();
    // Tab goes through the header buttons, the controls of the pages, the function buttons, the
    // tabs, the switches and the bottom buttons, in this order.
    void OrderTabs();
    void PlaceControls();
    void ToggleMaximized();
    // The window edges under a point of the rim; none inside it or while maximised.
    Qt::Edges EdgesAt(QPointF pos) const;
    void SetTimer(int number, int ms);
    void KillTimer(int number);
    void OnTimer(int number);
    void OpenRemoteEditing();
    // The close before the settings are in built pages, in either mode.
    void CloseBeforeEditing();
    QString CatalogPath() const;
    // Client mode: tells which catalogue file is missing or empty when none was read.
    void TellWhenNoCatalog();
    QString WorkingCopy() const;
    QString DataFileOfMode() const;
    bool WaitForPages(unsigned message);
    void FreePages();

    xvui::ProgramFolders m_folders;
    QString m_strTitle;
    int m_bMaximized = 0;
    int m_bUiBuilt = 0;
    int m_bClosing = 0;
    // From the close question (or a close that asks none) until the end or a Cancel.
    std::optional<platform::CloseUnderWay> m_closeUnderWay;
    int m_bScheduleEditor = 0;
    int m_nScheduleButtons = 0;
    int m_nCurCategory = 0;
    int m_nCurFunction = 0;

    CImageButton* m_btnMinimize = nullptr;
    CImageButton* m_btnMaximize = nullptr;
    CImageButton* m_btnClose = nullptr;
    QWidget* m_wndPageArea = nullptr;
    std::array<CGradButtonEx*, 8> m_btnFunction{};
    std::array<CGradButtonEx*, 6> m_btnCategory{};
    std::array<CGradButtonEx*, 8> m_btnSwitch{};
    CGradButtonEx* m_btnOtherFunctions = nullptr;
    CGradButtonEx* m_btnSelectState = nullptr;
    CGradButtonEx* m_btnProtectState = nullptr;

    xvui::CatalogTables m_catalog;
    std::array<PageRecord, xvui::kPageSlots> m_pages{};
    std::map<int, QBasicTimer> m_timers;
    bool m_dragging = false;
    QPoint m_dragOffset;
    // A resize the program does itself, where the system's is refused.
    Qt::Edges m_resizeEdges;
    QRect m_resizeStart;
    QPoint m_resizePress;
    std::unique_ptr<xvui::RemoteEditing> m_remote;
};

// The one settings window, while it exists.
extern CXVUIDlg* g_pMainDlg;
// The next close asks no question.
extern int g_bSilentClose;
// The reboot wait time in seconds (1 to 15), kept in the settings data.
extern int g_nRebootDelay;
