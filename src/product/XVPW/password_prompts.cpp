/*
 * Builds the password dialogue from single prompts: each function fills a request with its text
 * and key and hands it to the current prompt implementation. Choosing a new password asks,
 * validates, asks again and compares, and leaves storing the result to the caller.
 */
#include "password_prompts.h"

#include "XVSN.h"
#include "prompts.h"

namespace xvpw {

const PromptKeys kSettingsKeys{"settings-password", "settings-password-current",
                               "settings-password-new", "settings-password-confirm"};
const PromptKeys kAdminKeys{"admin-password", "admin-password-current", "admin-password-new",
                            "admin-password-confirm"};

std::optional<QString> AskPassword(const char* key, const QString& label) {
    prompt::TextRequest request;
    request.title = QStringLiteral("PC-Vestra 비밀번호");
    request.label = label;
    // Passes the length limit to the prompt; ChooseNewPassword still checks the answer itself.
    request.maxLength = kPasswordMaxLength;
    request.key = QString::fromLatin1(key);
    return prompt::Current().Password(request);
}

void Tell(const char* key, const QString& text) {
    prompt::MessageRequest request;
    request.text = text;
    request.caption = QStringLiteral("PC-Vestra 비밀번호");
    request.type = prompt::kMbOk | prompt::kMbIconExclamation;
    request.key = QString::fromLatin1(key);
    prompt::Current().Message(request);
}

void Refused() {
    Tell("password-wrong", QStringLiteral("비밀번호가 올바르지 않습니다."));
}

std::optional<QString> ChooseNewPassword(const PromptKeys& keys) {
    const std::optional<QString> first = AskPassword(
        keys.choose,
        QStringLiteral("새 비밀번호를 입력하세요. (1자 이상 %1자 이하)").arg(kPasswordMaxLength));
    if (!first) return std::nullopt;
    // Checked before the confirmation, so nobody has to repeat a password that would be refused.
    // There is no second try here: the caller gets no value and must start over.
    if (!xvsn::IsValidPassword(*first)) {
        Tell("password-invalid",
             QStringLiteral("비밀번호는 1자 이상 %1자 이하로 입력하세요.").arg(kPasswordMaxLength));
        return std::nullopt;
    }
    const std::optional<QString> second =
        AskPassword(keys.confirm, QStringLiteral("확인을 위해 새 비밀번호를 한 번 더 입력하세요."));
    if (!second) return std::nullopt;
    // An exact comparison: letter case and spaces count, and nothing is trimmed.
    if (*second != *first) {
        Tell("password-mismatch", QStringLiteral("두 비밀번호가 일치하지 않습니다."));
        return std::nullopt;
    }
    return first;
}

}  // namespace xvpw
