#include "add_ons.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <optional>

#include "ini_profile.h"
#include "paths.h"
#include "process_start.h"
#include "trace.h"
#include "windows_command_line.h"

namespace {

// Values are read into buffers of 260 units: one that fills the buffer may have been cut, and
// a cut file name could name another file.
constexpr int kValueBuffer = 260;

struct ShowWord {
    const char16_t* word;
    int state;
};
constexpr ShowWord kShowWords[] = {
    {u"SW_HIDE", 0},           {u"SW_MAXIMIZE", 3},        {u"SW_MINIMIZE", 6},
    {u"SW_RESTORE", 9},        {u"SW_SHOWDEFAULT", 10},    {u"SW_SHOWMAXIMIZED", 3},
    {u"SW_SHOWMINIMIZED", 2},  {u"SW_SHOWMINNOACTIVE", 7}, {u"SW_SHOWNA", 8},
    {u"SW_SHOWNOACTIVATE", 4}, {u"SW_SHOWNORMAL", 1},
};
constexpr int kShowDefault = 5;

bool IsProgramFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The executable file that an add-on's FILENAME names ("X.exe" is X), found without regard to
// case; empty when there is none (the file is then opened as a document).
QString FoundExecutable(const QString& path) {
    QString program = path;
    if (program.endsWith(u".exe", Qt::CaseInsensitive) && !program.endsWith(u"/.exe")) {
        program.chop(4);
    }
    if (IsProgramFile(program)) return program;
    program = platform::paths::ResolveCaseInsensitive(program);
    return IsProgramFile(program) ? program : QString();
}

// [INFO] key of the add-on's description; nullopt when the value is too long to trust.
std::optional<QString> ReadValue(const QString& ini, const char16_t* key, const QString& def) {
    const QString value = platform::ini::ReadString(ini, QStringLiteral("INFO"),
                                                    QString::fromUtf16(key), def, kValueBuffer);
    if (value.size() >= kValueBuffer - 1) return std::nullopt;
    return value;
}

}  // namespace

AddOnRunFlag& ProcessAddOnRunFlag() {
    static AddOnRunFlag flag;
    return flag;
}

int ShowStateOf(const QString& showMode) {
    int state = kShowDefault;
    for (const ShowWord& w : kShowWords) {
        if (showMode.contains(QString::fromUtf16(w.word), Qt::CaseSensitive)) state = w.state;
    }
    return state;
}

void RunAddOns(const QString& folder, const QString& programFolder, AddOnRunFlag& flag) {
    if (!flag.Take()) return;
    if (programFolder.isEmpty()) return;  // never a folder relative to the current one
    const QString base = platform::paths::ResolveCaseInsensitive(
        programFolder + (folder.isEmpty() ? QStringLiteral("AddOn") : folder));
    const QDir dir(base);
    if (!dir.exists()) return;
    const QStringList names =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : names) RunAddOn(dir.filePath(name));
}

int RunAddOn(const QString& folder) {
    const QString ini =
        platform::paths::ResolveCaseInsensitive(folder + QStringLiteral("/Setup.ini"));
    const auto run = ReadValue(ini, u"RUN", QStringLiteral("0"));
    if (run != QStringLiteral("1")) return 1;
    const auto file = ReadValue(ini, u"FILENAME", QString());
    if (file && file->isEmpty()) return 0;
    const auto parameter = ReadValue(ini, u"PARAMETER", QString());
    const auto showMode = ReadValue(ini, u"SHOWMODE", QString());
    if (!file || !parameter || !showMode) {
        platform::Trace(QStringLiteral("add-on %1: a value is too long; not run").arg(folder));
        return 1;
    }
    QString target = platform::paths::FromSettingPath(*file);
    if (QDir::isRelativePath(target)) target = folder + u'/' + target;
    const int showState = ShowStateOf(*showMode);

    platform::StartOptions options;
    options.workingFolder = folder;
    if (const QString program = FoundExecutable(target); !program.isEmpty()) {
        QStringList arguments =
            platform::SplitWindowsCommandLine(QStringLiteral("x ") + *parameter);
        arguments.removeFirst();
        platform::Trace(
            QStringLiteral("add-on %1: %2, show state %3").arg(folder, program).arg(showState));
        int error = 0;
        if (platform::StartProcess(program, arguments, options, &error) > 0 || error != ENOEXEC) {
            return 1;
        }
        // The execute bit alone makes no program: files from Windows archives and from vfat or
        // NTFS mounts carry it whatever they hold. What the system cannot start is a document.
        target = program;
    }
    // A document opens with the desktop's handler for its kind.
    const QFileInfo document(platform::paths::ResolveCaseInsensitive(target));
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!document.exists() || opener.isEmpty()) {
        platform::Trace(QStringLiteral("add-on %1: %2 cannot be opened: %3")
                            .arg(folder, document.absoluteFilePath(),
                                 document.exists()
                                     ? QStringLiteral("no xdg-open")
                                     : QString::fromLocal8Bit(std::strerror(ENOENT))));
        return 1;
    }
    platform::StartProcess(opener, {document.absoluteFilePath()}, options);
    return 1;
}
