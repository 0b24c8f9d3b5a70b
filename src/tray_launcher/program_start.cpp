#include "program_start.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "paths.h"
#include "process_start.h"
#include "windows_command_line.h"

namespace {

void ReportFailure(const QString& path, int error) {
    std::printf("CreateProcess failed (%d): %s: %s\n", error, QFile::encodeName(path).constData(),
                std::strerror(error));
    std::fflush(stdout);
}

}  // namespace

int RunFromExeDirectory(const QString& program, const QString& arguments, const QString& folder) {
    const QString base = folder.isEmpty() ? platform::paths::ExecutableFolder() : folder;
    // Without the program folder there is no path to start: never one of the current folder.
    if (base.isEmpty()) {
        ReportFailure(program, ENOENT);
        return 0;
    }
    // The path is passed whole, never through a command line, so a folder holding quotes or
    // blanks cannot change which file runs.
    QStringList argv = platform::SplitWindowsCommandLine(QStringLiteral("x ") + arguments);
    argv.removeFirst();
    int error = 0;
    if (platform::StartProcess(base + program, argv, {}, &error) == 0) {
        ReportFailure(platform::ProgramPath(base + program), error);
        return 0;
    }
    return 1;
}
