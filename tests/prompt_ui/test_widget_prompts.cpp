/*
 * Runs the message and password prompts with real modal widgets and checks what the caller gets
 * back. Each prompt call blocks, so a WhenModal callback registered beforehand plays the user: it
 * inspects the open dialog and then closes it. The prompt's return value is compared after that.
 */
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "prompt_ui_fixture.h"

TEST_F(WidgetPromptsTest, MessageBoxReportsTheWindowsButton) {
    const struct {
        unsigned type;
        QMessageBox::StandardButton press;
        int expected;
    } cases[] = {
        {prompt::kMbYesNoCancel | prompt::kMbIconQuestion, QMessageBox::No, prompt::kIdNo},
        {prompt::kMbYesNoCancel, QMessageBox::Cancel, prompt::kIdCancel},
        {prompt::kMbYesNo | prompt::kMbIconExclamation, QMessageBox::Yes, prompt::kIdYes},
        {prompt::kMbOk, QMessageBox::Ok, prompt::kIdOk},
    };
    for (const auto& c : cases) {
        int buttons = 0;
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            buttons = int(box->buttons().size());
            box->button(c.press)->click();
        });
        EXPECT_EQ(m_prompts.Message({.text = "q", .type = c.type}), c.expected) << c.type;
        // The low four bits of the type select the button set and the icon flags lie above them,
        // so a type with an icon must be masked before comparing.
        EXPECT_EQ(buttons, (c.type & 0xF) == prompt::kMbYesNoCancel ? 3
                           : (c.type & 0xF) == prompt::kMbYesNo     ? 2
                                                                    : 1);
    }
}

TEST_F(WidgetPromptsTest, PasswordFieldHidesAndBoundsTheText) {
    WhenModal([](QWidget* w) {
        auto* field = w->findChild<QLineEdit*>("password");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        // 24 characters go in and maxLength is 20, so KLMN is dropped.
        field->insert("0123456789abcdefghijKLMN");
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_EQ(m_prompts.Password({.title = "t", .maxLength = 20}), QString("0123456789abcdefghij"));
    WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(m_prompts.Password({.title = "t"}), std::nullopt);
}
