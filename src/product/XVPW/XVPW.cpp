/*
 * Checks and sets the two product passwords: the settings password, compared as text, and the
 * administrator's, compared through a salted digest. Each check first looks at the stored state. A
 * missing password leads to choosing and storing one, a damaged file is reported and refused, and
 * otherwise the typed text is compared. The global functions at the end supply the product or
 * server folder and convert to and from fixed-size buffers.
 */
#include "XVPW.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <functional>

#include "XVGCode.h"
#include "password_prompts.h"
#include "private_file.h"
#include "trace.h"
#include "utf16_buffer.h"

namespace xvpw {
namespace {

// Used for new records only. Each record carries its own count, so changing this leaves stored
// ones usable.
constexpr int kIterations = 100000;
constexpr int kMaxIterations = 10000000;  // bounds the work a damaged record can ask for
constexpr int kSaltBytes = 16;
// The parser accepts no other digest length, so changing this would make the existing records
// count as damaged.
constexpr int kDigestBytes = 32;
// A record made here takes 119 bytes: 14 for the scheme and its colon, 6 for the count, 32 for the
// salt, 64 for the digest, 2 more colons and the newline.
constexpr qint64 kMaxRecordBytes = 256;

QByteArray Derive(QStringView password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, kDigestBytes);
}

bool ConstantTimeEqualBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;  // digests: the size is no secret
    unsigned char diff = 0;
    // Differences are collected instead of ending the loop, so the number of steps does not tell
    // where the first differing byte is.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void Damaged(const QString& file) {
    Tell("password-damaged",
         QStringLiteral("저장된 비밀번호 파일을 읽을 수 없습니다.\n%1").arg(file));
}

// store writes the chosen password to file; false with the reason when it cannot.
bool ChooseAndStore(const PromptKeys& keys, const QString& file,
                    const std::function<bool(const QString&, QString*)>& store) {
    // No value means cancelled, invalid or mismatched. The last two have been told to the user by
    // then, so nothing more is said here.
    const std::optional<QString> chosen = ChooseNewPassword(keys);
    if (!chosen) return false;
    QString reason;
    if (!store(*chosen, &reason)) {
        TellStoreFailed(file, reason);
        return false;
    }
    return true;
}

}  // namespace

void TellStoreFailed(const QString& file, const QString& reason) {
    platform::Report(QStringLiteral("cannot store the password in %1: %2").arg(file, reason));
    Tell("password-store-failed",
         QStringLiteral("비밀번호를 저장하지 못했습니다.\n%1\n%2").arg(file, reason));
}

bool ConstantTimeEqual(QStringView a, QStringView b) {
    // Always the same number of steps, so neither the length nor the first difference shows.
    unsigned diff = (a.size() == b.size()) ? 0u : 1u;
    // Runs 21 steps for any input, with zeros standing in past the end of a text. "abc" against
    // "abcd" differs at the fourth step, and the sizes have set diff already.
    for (qsizetype i = 0; i < kPasswordUnits; ++i) {
        const char16_t x = i < a.size() ? a[i].unicode() : u'\0';
        const char16_t y = i < b.size() ? b[i].unicode() : u'\0';
        diff |= unsigned(x ^ y);
    }
    // Units past the 21st are never compared, so a longer text has to be refused outright, even
    // when both texts are equal.
    if (a.size() > kPasswordUnits || b.size() > kPasswordUnits) diff |= 1u;
    return diff == 0;
}

QString AdminPasswordFile(const QString& serverFolder) {
    return serverFolder + QStringLiteral("XVAdmin.pw");
}

QByteArray MakeAdminRecord(QStringView password) {
    QByteArray salt(kSaltBytes, '\0');
    // Fills the 16 bytes as 4 words of 32 bits from the system's generator, so kSaltBytes must
    // stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()),
                                          kSaltBytes / int(sizeof(quint32)));
    return QByteArrayLiteral("pbkdf2-sha256:") + QByteArray::number(kIterations) + ':' +
           salt.toHex() + ':' + Derive(password, salt, kIterations).toHex() + '\n';
}

std::optional<AdminRecord> ParseAdminRecord(const QByteArray& content) {
    const QList<QByteArray> fields = content.trimmed().split(':');
    if (fields.size() != 4 || fields[0] != "pbkdf2-sha256") return std::nullopt;
    AdminRecord r;
    bool ok = false;
    r.iterations = fields[1].toInt(&ok);
    // The lower bound matters as much as the upper one: a count of 0 or below describes no
    // derivation.
    if (!ok || r.iterations < 1 || r.iterations > kMaxIterations) return std::nullopt;
    r.salt = QByteArray::fromHex(fields[2]);
    r.digest = QByteArray::fromHex(fields[3]);
    // fromHex skips characters that are not hex digits instead of failing. Converting back and
    // comparing exposes such a field, since the skipped characters are missing from the result;
    // toLower lets upper-case digits pass.
    if (r.salt.isEmpty() || r.salt.toHex() != fields[2].toLower() ||
        r.digest.size() != kDigestBytes || r.digest.toHex() != fields[3].toLower()) {
        return std::nullopt;
    }
    return r;
}

bool MatchesAdminRecord(const AdminRecord& record, QStringView password) {
    // An invalid password is still derived, so that a refusal takes the usual time.
    const bool match =
        ConstantTimeEqualBytes(Derive(password, record.salt, record.iterations), record.digest);
    return match && xvsn::IsValidPassword(password);
}

int CheckSettingsPassword(const QString& productFolder) {
    const xvsn::StoredPassword stored = xvsn::ReadSettingsPassword(productFolder);
    // Damaged is handled apart from Missing, so an unreadable file never leads to the offer to
    // choose a new password.
    if (stored.state == xvsn::StoredPassword::Damaged) {
        Damaged(xvsn::SettingsPasswordFile(productFolder));
        return 0;
    }
    if (stored.state == xvsn::StoredPassword::Missing) {
        return ChooseAndStore(kSettingsKeys, xvsn::SettingsPasswordFile(productFolder),
                              [&](const QString& chosen, QString* reason) {
                                  return xvsn::StoreSettingsPassword(productFolder, chosen,
                                                                     reason);
                              })
                   ? 1
                   : 0;
    }
    const std::optional<QString> typed =
        AskPassword(kSettingsKeys.enter, QStringLiteral("환경 설정 비밀번호를 입력하세요."));
    if (!typed) return 0;
    if (!ConstantTimeEqual(*typed, stored.password)) {
        Refused();
        return 0;
    }
    return 1;
}

// A damaged file gives the same empty text as a missing one; callers that must tell them apart use
// ReadSettingsPassword.
QString StoredSettingsPassword(const QString& productFolder) {
    const xvsn::StoredPassword stored = xvsn::ReadSettingsPassword(productFolder);
    return stored.state == xvsn::StoredPassword::Valid ? stored.password : QString();
}

int CheckAdminPassword(const QString& serverFolder) {
    const QString path = AdminPasswordFile(serverFolder);
    QFile file(path);
    // Only an absent file leads to choosing a password. One that exists but cannot be opened
    // leaves content empty, which fails to parse and ends as damaged.
    if (!file.exists()) {
        return ChooseAndStore(kAdminKeys, path, [&](const QString& chosen, QString* reason) {
            return platform::WritePrivateFile(path, MakeAdminRecord(chosen), reason);
        })
                   ? 1
                   : 0;
    }
    QByteArray content;
    // Asks for 257 bytes, one over the limit, so that an oversized file shows by its size without
    // being read whole.
    if (file.open(QIODevice::ReadOnly)) content = file.read(kMaxRecordBytes + 1);
    const std::optional<AdminRecord> record =
        content.size() <= kMaxRecordBytes ? ParseAdminRecord(content) : std::nullopt;
    if (!record) {
        Damaged(path);
        return 0;
    }
    const std::optional<QString> typed =
        AskPassword(kAdminKeys.enter, QStringLiteral("서버 관리자 비밀번호를 입력하세요."));
    if (!typed) return 0;
    if (!MatchesAdminRecord(*record, *typed)) {
        Refused();
        return 0;
    }
    return 1;
}

}  // namespace xvpw

int CheckPassword() {
    return xvpw::CheckSettingsPassword(GetFolderName_VX());
}

int CheckPassword_Server() {
    return xvpw::CheckAdminPassword(GetFolderName_VXServer());
}

int GetPassword(char16_t* buffer) {
    const QString stored = xvpw::StoredSettingsPassword(GetFolderName_VX());
    platform::FillBuffer(stored, buffer, kPasswordUnits);
    // A valid password is never empty, so an empty text can stand for "none stored".
    return stored.isEmpty() ? 0 : 1;
}

int ShowSetPasswordDlg(char16_t* buffer) {
    const std::optional<QString> chosen = xvpw::ChooseNewPassword(xvpw::kSettingsKeys);
    if (!chosen) return 0;
    platform::FillBuffer(*chosen, buffer, kPasswordUnits);
    return 1;
}

int ShowSetPasswordDlgAfterConfirm(char16_t* buffer, const char16_t* current) {
    const std::optional<QString> typed = xvpw::AskPassword(
        xvpw::kSettingsKeys.current, QStringLiteral("현재 비밀번호를 입력하세요."));
    if (!typed) return 0;
    // The comparison uses the caller's current text, not the stored file. It is finished before
    // buffer is written, so both arguments may point to the same memory.
    if (!xvpw::ConstantTimeEqual(*typed, platform::FromBuffer(current, kPasswordUnits))) {
        xvpw::Refused();
        return 0;
    }
    return ShowSetPasswordDlg(buffer);
}
