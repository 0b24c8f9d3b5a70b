#include "program_start.h"

#include <cerrno>
#include <cstdio>

#include "windows_command_line.h"
#include "paths.h"
#include "process_start.h"

namespace {

void ReportFailure(int error) {
    std::printf("CreateProcess failed (%d)\n", error);
    std::fflush(stdout);
}

}  // namespace

int RunFromExeDirectory(const QString& program, const QString& arguments, const QString& folder) {
    const QString base = folder.isEmpty() ? platform::paths::ExecutableFolder() : folder;
    // Without the program folder there is no path to start: never one of the current folder.
    if (base.isEmpty()) {
        ReportFailure(ENOENT);
        return 0;
    }
    // The path is passed whole, never through a command line, so a folder holding quotes or
    // blanks cannot change which file runs.
    QStringList argv = platform::SplitWindowsCommandLine(QStringLiteral("x ") + arguments);
    argv.removeFirst();
    int error = 0;
    if (platform::StartProcess(base + program, argv, {}, &error) == 0) {
        ReportFailure(error);
        return 0;
    }
    return 1;
}
