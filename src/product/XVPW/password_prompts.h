#pragma once
// The dialogue of the password prompts, shared by both passwords.

#include <QString>
#include <optional>

namespace xvpw {

// Names of one password's prompts (the keys of the answered prompts' lines).
struct PromptKeys {
    const char* enter;    // "<name>-password"
    const char* current;  // "<name>-password-current"
    const char* choose;   // "<name>-password-new"
    const char* confirm;  // "<name>-password-confirm"
};
extern const PromptKeys kSettingsKeys;
extern const PromptKeys kAdminKeys;

// The password typed at the prompt `key`; nullopt when cancelled.
std::optional<QString> AskPassword(const char* key, const QString& label);
// A new password, asked twice; nullopt when cancelled, invalid (told) or the two differ (told).
std::optional<QString> ChooseNewPassword(const PromptKeys& keys);
// Tells the user, through a message box keyed `key`.
void Tell(const char* key, const QString& text);
// Tells the user that the password typed is wrong.
void Refused();

}  // namespace xvpw
