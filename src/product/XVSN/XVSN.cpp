/*
 * Keeps the settings password as UTF-8 text in one file of the product folder and reports the
 * release version. Reading sorts the file into missing, damaged or valid, and both reading and
 * storing apply the same validity rule. The global functions add the product folder and convert
 * between fixed buffers and strings.
 */
#include "XVSN.h"

#include <QFile>

#include "XVGCode.h"
#include "private_file.h"
#include "utf16_buffer.h"

namespace {

QString ReleaseVersion() {
    return QStringLiteral("6.0.0.1");
}

// Larger than any valid password file; a bigger one is damaged and is not read whole.
constexpr qint64 kMaxPasswordFileBytes = 4 * kPasswordMaxLength;

}  // namespace

int GetReleaseVersion(char16_t* buffer) {
    return platform::FillBuffer(ReleaseVersion(), buffer, kPathUnits);
}

int GetReleaseVersion_Server(char16_t* buffer) {
    return platform::FillBuffer(ReleaseVersion(), buffer, kReleaseServerUnits);
}

int ReadEnvironmentInfo(char16_t* password, void*) {
    const xvsn::StoredPassword stored = xvsn::ReadSettingsPassword(GetFolderName_VX());
    const bool valid = stored.state == xvsn::StoredPassword::Valid;
    // The buffer is filled in both cases, so a caller that ignores the result does not go on with
    // old content.
    platform::FillBuffer(valid ? QStringView(stored.password) : QStringView(), password,
                         kPasswordUnits);
    return valid ? 1 : 0;
}

int WriteEnvironmentInfo_Main(const char16_t*, const char16_t* password, void* reserved) {
    return WriteEnvironmentInfo(password, reserved);
}

int WriteEnvironmentInfo(const char16_t* password, void*) {
    // One unit past the limit, so that an over-long password is seen as such, not cut.
    const QString text = platform::FromBuffer(password, kPasswordUnits);
    return xvsn::StoreSettingsPassword(GetFolderName_VX(), text) ? 1 : 0;
}

namespace xvsn {

bool IsValidPassword(QStringView password) {
    return !password.isEmpty() && password.size() <= kPasswordMaxLength &&
           !password.contains(QChar(0));
}

QString SettingsPasswordFile(const QString& productFolder) {
    return productFolder + QStringLiteral("XVSettings.pw");
}

StoredPassword ReadSettingsPassword(const QString& productFolder) {
    QFile file(SettingsPasswordFile(productFolder));
    if (!file.exists()) return {};
    // Starts out as Damaged, so each early return below reports that state; only the last step
    // turns it into Valid.
    StoredPassword stored{StoredPassword::Damaged, {}};
    if (!file.open(QIODevice::ReadOnly)) return stored;
    // The limit is 4 * 20 = 80 bytes, while 20 UTF-16 units take at most 60 in UTF-8. Reading 81
    // makes a larger file show by its size.
    const QByteArray bytes = file.read(kMaxPasswordFileBytes + 1);
    if (bytes.size() > kMaxPasswordFileBytes) return stored;
    // Nothing is trimmed: a newline at the end of the file would be part of the password and count
    // towards its 20 units.
    const QString text = QString::fromUtf8(bytes);
    // Text that is not UTF-8 does not survive the round trip.
    if (text.toUtf8() != bytes || !IsValidPassword(text)) return stored;
    stored.state = StoredPassword::Valid;
    stored.password = text;
    return stored;
}

bool StoreSettingsPassword(const QString& productFolder, QStringView password, QString* error) {
    // Returns without touching *error, so a false result with no reason given can mean an invalid
    // password.
    if (!IsValidPassword(password)) return false;
    return platform::WritePrivateFile(SettingsPasswordFile(productFolder), password.toUtf8(),
                                      error);
}

}  // namespace xvsn
