/*
 * Records a save and carries switch values between two catalogue files. WriteChangeLog reads the
 * clock once and uses that one stamp both for the name of the backup and for the log record, so
 * the two can be matched later. MergeDisableValues works apart from the log: it compares two
 * parsed files in memory and hands the differences over in one write.
 */
#include "storage/change_log.h"

#include <time.h>

#include <QFile>
#include <QStringList>

#include "catalogue/catalog.h"
#include "file_copy.h"
#include "ini_profile.h"
#include "paths.h"
#include "trace.h"

namespace xvui {

namespace ini = platform::ini;

namespace {

QString InExcept(const QString& productFolder, const QString& name) {
    return platform::paths::ResolveCaseInsensitive(productFolder + QStringLiteral("Except/") +
                                                   name);
}

}  // namespace

int64_t SystemSeconds() {
    const time_t now = ::time(nullptr);
    return now == time_t(-1) ? -1 : int64_t(now);
}

QString ChangeLogStamp(int64_t seconds) {
    const time_t t = time_t(seconds);
    tm local{};
    if (!::localtime_r(&t, &local)) return {};
    // tm counts years from 1900 and months from 0: second 0 in a UTC zone has year 70 and month 0
    // and gives "19700101-000000".
    return QString::asprintf("%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void BackupDataFile(const QString& productFolder, const QString& dataFile, const QString& stamp) {
    CopyFileReplacing(dataFile, InExcept(productFolder, stamp + QStringLiteral("-vx.tmp")));
}

int WriteChangeLog(const QString& productFolder, const QString& dataFile, int protectState,
                   const SecondsClock& clock) {
    const int64_t now = clock();
    if (now == -1 || now > kLastLoggedSecond) return 0;
    QFile log(InExcept(productFolder, QStringLiteral("VXChange.dat")));
    // Opened before the backup is made, so a log that cannot be opened leaves no stray copy
    // behind.
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) return 0;
    const QString stamp = ChangeLogStamp(now);
    BackupDataFile(productFolder, dataFile, stamp);
    const QByteArray record = stamp.toLatin1() + " : " + QByteArray("XVUI Changed (Protect = ") +
                              QByteArray::number(protectState) + ")\r\n\r\n";
    log.write(record);
    log.close();
    return 1;
}

int MergeDisableValues(const QString& source, const QString& target) {
    static const QString key = QStringLiteral("DISABLE");
    auto resolved = [](const QString& path) {
        return platform::paths::ResolveCaseInsensitive(platform::paths::FromSettingPath(path));
    };
    // Each file is read once and the catalogue is rewritten once, whatever their sizes; both
    // may come from the edited client.
    const ini::ParsedFile copy(resolved(source), kMaxCatalogBytes);
    const QString catalogPath = resolved(target);
    const ini::ParsedFile catalog(catalogPath, kMaxCatalogBytes);
    // Checked before anything is written: a catalogue over the limit keeps its old switches, and
    // the caller still gets 1.
    if (catalog.Cut()) {
        platform::Report(QStringLiteral("catalogue %1: larger than %2 bytes, switches not saved")
                             .arg(catalogPath)
                             .arg(kMaxCatalogBytes));
        return 1;
    }
    std::vector<ini::KeyWrite> writes;
    for (const QString& section : copy.SectionNames()) {
        const QString wanted = copy.ReadString(section, key, QString());
        if (wanted.isEmpty()) continue;
        const QString present = catalog.ReadString(section, key, QString());
        // A section or key missing in the target reads as empty and is skipped, so the merge
        // changes existing switches but never adds one. With "1" in the source and "0" in the
        // target, "1" is queued.
        if (present.isEmpty()) continue;
        if (wanted != present) writes.push_back(ini::KeyWrite{section, key, wanted});
    }
    ini::WriteStrings(catalogPath, writes);
    return 1;
}

}  // namespace xvui
