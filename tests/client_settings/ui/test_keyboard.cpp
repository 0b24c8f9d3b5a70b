// The keyboard of every window of the settings program: Tab order, visible focus, Enter and
// Escape, one row each.
#include "dialogs/end_xvui_dlg.h"
#include "dialogs/etc_menu_dlg.h"
#include "dialogs/reboot_delay_dlg.h"
#include "dialogs/xvui_about_dlg.h"
#include "keyboard_table.h"
#include "window/main_dlg_host.h"
#include "window_fixture.h"

namespace {

class XvuiKeyboardTest : public XvuiWindowTest {};

TEST_F(XvuiKeyboardTest, EveryWindow) {
    Install();  // the sample catalogue: two categories of one function each
    const KeyboardRow rows[] = {
        {"settings window",
         [this](const std::function<void(QDialog&)>& check) {
             check(Open());
             window.reset();
         },
         // The page of the selected function stands where the page area is listed.
         {"minimize", "maximize", "close", "lockEnabled", "lockMinutes", "function0", "category0",
          "category1", "switch0", "otherFunctions", "selectState", "protectState"},
         {{"lockMinutes", ""}},
         // Escape starts the close sequence, which asks first.
         [this](QDialog& w) {
             EXPECT_TRUE(w.isVisible());
             EXPECT_EQ(Asked(), QStringList{"message 24326"});
         }},
        {"other functions",
         [this](const std::function<void(QDialog&)>& check) {
             {
                 CXVUIDlg& w = Open();
                 xvui::MainDlgHost host(w);
                 CETCMenuDlg dialog(host, &w);
                 RunModal(dialog, check);
             }
             window.reset();
         },
         {"changePassword", "settingsWizard", "serverConnection", "rebootDelay", "help",
          "versionInfo", "openSettings", "saveSettings", "restoreUserAccount", "cancel"}},
        {"about box",
         ShownDialog([] { return std::make_unique<CAboutDlg>(nullptr, false); }),
         {"ok"}},
        {"protection state",
         ShownDialog([] { return std::make_unique<CEndXVUIDlg>(nullptr, false); }),
         {"run", "ok", "cancel"},
         {{"run", "ok"}}},
        {"reboot wait time",
         ShownDialog([this] { return std::make_unique<CSetRebootDelayDlg>(folder.Path()); }),
         {"delay", "ok", "cancel"},
         {{"delay", "ok"}}},
    };
    for (const KeyboardRow& row : rows) CheckKeyboard(row);
}

}  // namespace
