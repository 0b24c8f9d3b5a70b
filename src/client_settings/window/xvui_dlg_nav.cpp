// Navigation of the settings window: category tabs, function buttons and switches.
#include <QMetaObject>

#include "XVDialog.h"
#include "XVGCode.h"
#include "dialogs/end_xvui_dlg.h"
#include "grad_button_ex.h"
#include "paths.h"
#include "program_strings.h"
#include "storage/switcher.h"
#include "window/xvui_dlg.h"

using namespace xvui;

// Makes c the current category. m_nCurCategory is set before anything else because
// SetFunctionSwitch and SelectFunction, called below, look up their entries through it.
void CXVUIDlg::SelectCategory(int c) {
    if (c < 0 || c >= kMaxCategories) return;
    m_nCurCategory = c;
    for (int i = 0; i < kMaxCategories; ++i) {
        CGradButtonEx* tab = m_btnCategory[std::size_t(i)];
        tab->setVisible(i < m_catalog.categoryCount);
        tab->SetCheck(i == c ? 1 : 0);
    }
    for (int k = 0; k < kMaxFunctions; ++k) {
        CGradButtonEx* button = m_btnFunction[std::size_t(k)];
        const CatalogEntry* entry = m_catalog.Entry(c, k);
        if (!entry->name.isEmpty()) {
            button->setText(entry->name);
            button->show();
        } else {
            button->hide();
        }
        // Filling the row also writes. A disable value of 1 gives e = 0, which SetFunctionSwitch
        // stores as 1 - 0 = 1 again; any other value gives e = 1 and is stored as 0.
        SetFunctionSwitch(k, ReadDisableValue(c, k) == 1 ? 0 : 1);
    }
    // The schedule button takes the slot after the category's last function; it needs a free
    // slot and a function before it, since function 0 is selected at once.
    m_nScheduleButtons = 0;
    const int count = m_catalog.categories[std::size_t(c)].functionCount;
    if (m_bScheduleEditor == 1 && count >= 1 && count < kMaxFunctions &&
        m_btnCategory[std::size_t(c)]->text() == ProgramString(IDS_SCHEDULE_CATEGORY)) {
        CGradButtonEx* button = m_btnFunction[std::size_t(count)];
        button->setText(ProgramString(IDS_SCHEDULE_BUTTON));
        button->show();
        m_nScheduleButtons = 1;
    }
    SelectFunction(0);
    update();
}

// Makes function j current, or starts the schedule editor when j is the schedule button, which is
// known by its caption alone. That button never becomes m_nCurFunction: function 0 is selected in
// its place. SelectCategory puts the caption at slot functionCount, which is at least 1 there, so
// the inner call takes the normal path.
void CXVUIDlg::SelectFunction(int j) {
    if (j < 0 || j >= kMaxFunctions) return;
    if (m_bScheduleEditor == 1 &&
        m_btnFunction[std::size_t(j)]->text() == ProgramString(IDS_SCHEDULE_BUTTON)) {
        SelectFunction(0);
        // The leading space belongs to the mode: it is appended after the quoted program path and
        // so stays a separate argument.
        const QString mode =
            m_folders.serverMode ? QStringLiteral(" /server") : QStringLiteral(" /client");
        WinExecWide(QuoteProgram(m_folders.program + QStringLiteral("XVSCEdit.exe")) + mode, 5);
        return;
    }
    m_nCurFunction = j;
    for (int k = 0; k < kMaxFunctions; ++k) {
        m_btnFunction[std::size_t(k)]->SetCheck(k == j ? 1 : 0);
        m_btnSwitch[std::size_t(k)]->setVisible(k == j);
    }
    // An id of 0 stands for no page, so the loop then leaves all pages hidden.
    const int id = m_catalog.Entry(m_nCurCategory, j)->id;
    for (PageRecord& slot : m_pages) {
        if (!slot.page) continue;
        slot.page->hide();
        // Hidden and shown again, so that it repaints.
        if (id != 0 && slot.page->GetID() == id) slot.page->show();
    }
}

// e is 1 for enabled and 0 for disabled, while both the button and the stored value hold the
// opposite: e = 0 checks the switch and stores 1. An entry without a section has nowhere to store
// it, so only its button changes.
void CXVUIDlg::SetFunctionSwitch(int k, int e) {
    if (k < 0 || k >= kMaxFunctions) return;
    m_btnSwitch[std::size_t(k)]->SetCheck(1 - e);
    const CatalogEntry* entry = m_catalog.Entry(m_nCurCategory, k);
    if (entry->section.isEmpty()) return;
    WriteDisableValue(WorkingCopy(), entry->section, 1 - e);
    for (PageRecord& slot : m_pages) {
        if (slot.page && slot.page->GetID() == entry->id) {
            // The page is told even while hidden, since a category's switches are all set before
            // one of its functions is shown.
            SendPageMessage(slot.page, WM_PAGE_ENABLE_CHANGED, 0, e);
        }
    }
}

// Flips the switch of function k in the current category and returns 1, or returns 0 when the user
// declines. Only category 0 asks first.
int CXVUIDlg::ToggleSwitchWithConfirm(int k) {
    if (m_nCurCategory == 0) {
        const int answer = VXNMsg(ProgramString(IDS_SWITCH_CONFIRM), ProgramString(IDS_APP_TITLE),
                                  0x4 /* Yes, No */);
        if (answer != 6) {
            // Sets the button from the stored value again, so that it shows the unchanged state
            // after a refusal.
            m_btnSwitch[std::size_t(k)]->SetCheck(ReadDisableValue(0, k));
            return 0;
        }
    }
    // Passing the disable value as the enable value is what flips it: a stored 1 becomes e = 1,
    // which stores 0, and a stored 0 becomes e = 0, which stores 1.
    SetFunctionSwitch(k, ReadDisableValue(m_nCurCategory, k));
    return 1;
}

void CXVUIDlg::OnSelectProtectionState() {
    CEndXVUIDlg dialog(this);
    dialog.m_nResult = m_nProtectState;
    if (dialog.exec() != QDialog::Accepted) return;
    m_nProtectState = dialog.m_nResult;
    SaveAll();
    g_bSilentClose = 1;
    // Queued, so that this handler returns and its dialog is destroyed before the window closes.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}
