// Qt's own Korean texts on the prompts' standard buttons, loaded as every program loads them.
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <map>
#include <string>
#include <vector>

#include "app_start.h"
#include "prompt_ui_fixture.h"
#include "temp_folder.h"

namespace {

using Texts = std::map<QMessageBox::StandardButton, std::string>;

// The texts on the buttons of a message box of this type.
Texts MessageButtons(prompt::WidgetPrompts& prompts, unsigned type) {
    // The callback fills this map while Message is still showing the box, so it has to be
    // registered first. Message returns once the box is closed.
    Texts texts;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons())
            texts[box->standardButton(b)] = b->text().toStdString();
        // Which button is clicked makes no difference, because the result of Message is dropped
        // here. The click only ends the modal box.
        box->buttons().front()->click();
    });
    prompts.Message({.text = QString::fromUtf8("계속하시겠습니까?"), .type = type});
    return texts;
}

TEST_F(WidgetPromptsTest, WithQtsKoreanTextsTheStandardButtonsReadInKorean) {
    ASSERT_TRUE(platform::InstallQtTranslations());
    // The whole map is compared, so a missing or extra button fails the case just as a wrong text
    // does.
    const struct {
        unsigned type;
        Texts expected;
    } cases[] = {
        {prompt::kMbYesNoCancel,
         {{QMessageBox::Yes, "예(&Y)"},
          {QMessageBox::No, "아니요(&N)"},
          {QMessageBox::Cancel, "취소"}}},
        {prompt::kMbOkCancel, {{QMessageBox::Ok, "확인"}, {QMessageBox::Cancel, "취소"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageButtons(m_prompts, c.type), c.expected) << c.type;
    }

    // The password dialog's own button box as well.
    std::vector<std::string> password;
    WhenModal([&](QWidget* w) {
        auto* buttons = w->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        // Asking by role fixes the order to OK, then Cancel, however the platform's style lays the
        // buttons out.
        for (auto role : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
            password.push_back(buttons->button(role)->text().toStdString());
        }
        static_cast<QDialog*>(w)->reject();
    });
    m_prompts.Password({.title = "t"});
    EXPECT_EQ(password, (std::vector<std::string>{"확인", "취소"}));
}

TEST_F(WidgetPromptsTest, WithoutQtsTranslationsTheButtonsStayEnglish) {
    const TempFolder empty;
    // An empty folder holds no translation to load, so the install reports false and the buttons
    // keep Qt's source texts, with & marking the shortcut letter.
    EXPECT_FALSE(platform::InstallQtTranslations(empty.Path()));
    EXPECT_EQ(MessageButtons(m_prompts, prompt::kMbYesNo),
              Texts({{QMessageBox::Yes, "&Yes"}, {QMessageBox::No, "&No"}}));
}

}  // namespace
