// The keyboard of every dialog of the administration tool: Tab order, visible focus, Enter and
// Escape, one row each.
#include "admin_fixture.h"
#include "change_time.h"
#include "keyboard_table.h"
#include "vxtools_dlg.h"

namespace {

class AdminKeyboardTest : public AdminToolTest {
protected:
    RecordingPrompts prompts;
    prompt::ScopedPrompts scope{prompts};
};

TEST_F(AdminKeyboardTest, EveryDialog) {
    const KeyboardRow rows[] = {
        {"launcher",
         ShownDialog([] { return std::make_unique<CVXToolsDlg>(); }),
         {"toolList", "runButton", "closeButton"},
         {{"toolList", "runButton"}}},
        {"client date/time",
         ShownDialog([] { return std::make_unique<CChange_Time>(); }),
         {"clientList", "yearEdit", "monthEdit", "dayEdit", "hourEdit", "minuteEdit", "applyButton",
          "closeButton"},
         {{"minuteEdit", "applyButton"}, {"clientList", "applyButton"}}},
    };
    for (const KeyboardRow& row : rows) CheckKeyboard(row);
}

}  // namespace
