// The reboot wait time: what the edit accepts, what it refuses with and without a message, and
// that only OK hands the value to the settings window.
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "dialogs/reboot_delay_dlg.h"
#include "etc_fixture.h"

namespace {

using RebootDelayTest = EtcTest;

TEST_F(RebootDelayTest, EditCases) {
    // Three outcomes are covered. 1 to 15 closes the dialog, and " 12s" counts as 12 with its text
    // left alone. 16 and 9999 bring the range message, and the new number stays in the edit and in
    // m_nValue. Zero, negative, unreadable or larger input is refused silently and the edit goes
    // back to 7.
    struct Case {
        const char* text;
        bool closes;
        bool rangeMessage;
        const char* shownAfter;
        int value;
    } cases[] = {
        {"0", false, false, "7", 7},           {"-3", false, false, "7", 7},
        {"abc", false, false, "7", 7},         {"10000", false, false, "7", 7},
        {"99999999999", false, false, "7", 7}, {"16", false, true, "16", 16},
        {"9999", false, true, "9999", 9999},   {"1", true, false, "1", 1},
        {"15", true, false, "15", 15},         {" 12s", true, false, " 12s", 12},
    };
    for (const Case& c : cases) {
        Answer({"OK"});
        CSetRebootDelayDlg dlg(vx);
        // Set before the dialog is shown, as the edit is expected to start with it.
        dlg.m_nValue = 7;
        dlg.show();
        auto* edit = dlg.findChild<QLineEdit*>("delay");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "7");
        edit->setText(c.text);
        dlg.findChild<QPushButton*>("ok")->click();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.closes) << c.text;
        EXPECT_EQ(dlg.isVisible(), !c.closes) << c.text;
        EXPECT_EQ(Asked(), c.rangeMessage ? QStringList{"message range"} : QStringList()) << c.text;
        EXPECT_EQ(edit->text(), c.shownAfter) << c.text;
        if (!c.closes) {
            // After a refusal the whole text is selected, so that the next typing replaces it.
            EXPECT_EQ(edit->selectedText(), edit->text()) << c.text;
        }
        EXPECT_EQ(dlg.m_nValue, c.value) << c.text;
    }
}

TEST_F(RebootDelayTest, OnlyOkStoresTheValueInTheWindow) {
    host->delay = 15;
    for (const bool ok : {false, true}) {
        // The click below blocks while the wait-time dialog is open. The timer is therefore queued
        // first and fires inside that dialog's event loop.
        QTimer::singleShot(0, [ok] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->findChild<QLineEdit*>("delay")->setText("4");
            dlg->findChild<QPushButton*>(ok ? "ok" : "cancel")->click();
        });
        dialog->findChild<QPushButton*>("rebootDelay")->click();
        // Cancel runs first and must leave 15 in place, although 4 was typed; OK then stores the
        // 4.
        EXPECT_EQ(host->delay, ok ? 4 : 15);
    }
}

}  // namespace
