#pragma once
// The product's password prompts: the settings password of a client PC (kept by XVSN, since it
// must be read back) and the server administrator's password (kept only as a salted
// PBKDF2-SHA256 digest in "XVAdmin.pw" in the server folder, mode 0600). With none stored, the
// prompt asks to choose one (new and confirm) and stores it. Prompts go through the prompt
// seam; an answered prompt is still checked. Passwords are never traced or logged.
// UI thread only.

#include <QByteArray>
#include <QString>
#include <optional>

#include "XVSN.h"

// Asks for the settings password; non-zero when it matches the stored one (or one was chosen
// and stored because none was), 0 when refused or cancelled.
int CheckPassword();
// The same for the server administrator's password.
int CheckPassword_Server();
// Fills buffer (kPasswordUnits) with the stored settings password, empty when none; 1 when one
// is stored.
int GetPassword(char16_t* buffer);
// Asks for a new password (new and confirm); 1 = entered into buffer (kPasswordUnits units).
// Nothing is stored.
int ShowSetPasswordDlg(char16_t* buffer);
// Asks for the current password, which must equal current, then a new one; 1 = changed, the
// new one in buffer. Nothing is stored.
int ShowSetPasswordDlgAfterConfirm(char16_t* buffer, const char16_t* current);

namespace xvpw {

// CheckPassword and CheckPassword_Server with the folder given.
int CheckSettingsPassword(const QString& productFolder);
// Tells the user, and stderr, that a password could not be stored in file, and why.
void TellStoreFailed(const QString& file, const QString& reason);

// GetPassword with the folder given: the stored settings password, empty when none.
QString StoredSettingsPassword(const QString& productFolder);
int CheckAdminPassword(const QString& serverFolder);

QString AdminPasswordFile(const QString& serverFolder);

// One line "pbkdf2-sha256:<iterations>:<salt hex>:<digest hex>" for password, with a fresh
// random salt.
QByteArray MakeAdminRecord(QStringView password);
struct AdminRecord {
    int iterations = 0;
    QByteArray salt;
    QByteArray digest;
};
// The record of a file's content; nullopt when it is not one (damaged).
std::optional<AdminRecord> ParseAdminRecord(const QByteArray& content);
bool MatchesAdminRecord(const AdminRecord& record, QStringView password);

// Equality that takes the same time whatever the texts (passwords of up to 20 units).
bool ConstantTimeEqual(QStringView a, QStringView b);

}  // namespace xvpw
