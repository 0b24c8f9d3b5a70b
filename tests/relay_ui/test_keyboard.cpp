// The keyboard of the relay's dialogs: Tab order, visible focus, Enter and Escape, one row each.
#include "about_dlg.h"
#include "keyboard_table.h"
#include "relay_ui_fixture.h"
#include "send_dlg.h"

namespace {

class RelayKeyboardTest : public RelayUiTest {};

TEST_F(RelayKeyboardTest, EveryDialog) {
    const KeyboardRow rows[] = {
        {"send",
         ShownDialog([] { return std::make_unique<CSendDlg>(nullptr); }),
         {"ipAddress", "sendTo", "data", "send", "cancel"},
         // The data takes Enter as a new line.
         {{"ipAddress", "send"}, {"sendTo", "send"}, {"data", ""}}},
        {"about box", ShownDialog([] { return std::make_unique<CAboutDlg>(nullptr); }), {"ok"}},
    };
    for (const KeyboardRow& row : rows) CheckKeyboard(row);
}

}  // namespace
