// The keyboard of the prompts' windows: Tab order, visible focus, Enter and Escape, one row each.
#include "keyboard_table.h"
#include "prompt_ui_fixture.h"

namespace {

// show for a prompt: ask runs it; check runs once its window is up.
auto Prompting(std::function<void()> ask) {
    // ask is copied, since the parameter is gone by the time the row is run.
    return [ask](const std::function<void(QDialog&)>& check) {
        // Queued before ask is called, because ask blocks in the window's own event loop. check
        // can be held by reference as that call lasts until the window has closed.
        WhenModal([&check](QWidget* w) {
            auto* dialog = qobject_cast<QDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            check(*dialog);
            // A check may leave the window open; without this reject the loop in ask would not
            // end.
            if (dialog->isVisible()) dialog->reject();
        });
        ask();
    };
}

// Handed to the message box rows as their last field; the password and text rows leave that field
// at its default.
void Closed(QDialog& dialog) {
    EXPECT_FALSE(dialog.isVisible()) << "Escape";
}

TEST_F(WidgetPromptsTest, EveryPromptWindow) {
    const KeyboardRow rows[] = {
        {"question, Yes and No",
         Prompting([this] { m_prompts.Message({.text = "q", .type = prompt::kMbYesNo}); }),
         {"yes", "no"},
         {},
         Closed},
        {"question, Yes, No and Cancel, No the default",
         Prompting(
             [this] { m_prompts.Message({.text = "q", .type = prompt::kMbYesNoCancel | 0x100}); }),
         {"yes", "no", "cancel"},
         {},
         Closed},
        {"message, OK",
         Prompting([this] { m_prompts.Message({.text = "m", .type = prompt::kMbOk}); }),
         {"ok"},
         {},
         Closed},
        {"password",
         Prompting([this] { m_prompts.Password({.title = "t", .label = "l"}); }),
         {"password", "ok", "cancel"},
         {{"password", "ok"}}},
        {"text",
         Prompting([this] { m_prompts.Text({.title = "t", .label = "l"}); }),
         {"text", "ok", "cancel"},
         {{"text", "ok"}}},
    };
    // A failure in one row does not keep the later rows from running.
    for (const KeyboardRow& row : rows) CheckKeyboard(row);
}

}  // namespace
