// The keyboard of the tray launcher's one window, its about box: visible focus, Enter and
// Escape.
#include "about_dlg.h"
#include "keyboard_table.h"
#include "tray_fixture.h"

namespace {

class TrayKeyboardTest : public TrayTest {};

TEST_F(TrayKeyboardTest, EveryWindow) {
    const KeyboardRow rows[] = {
        {"about box", ShownDialog([] { return std::make_unique<CAboutDlg>(); }), {"ok"}},
    };
    for (const KeyboardRow& row : rows) CheckKeyboard(row);
}

}  // namespace
