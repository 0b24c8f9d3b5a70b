#pragma once
// Starting programs without a shell.

#include <QString>
#include <QStringList>

namespace platform {

// Starts `program` with `arguments` through posix_spawn (never a shell), in the caller's current
// directory and environment, detached from the caller (it is not waited for; no zombie is
// left). A program name ending in ".exe" is the executable without it, in the same folder.
// A name without '/' is a sibling: it is taken from the caller's own executable folder, and
// PATH is not searched. A name that exists only in another letter case is found as Windows
// would find it. The child runs in a session of its own, with default signal dispositions and
// no blocked signals; a thread of the caller waits for it (waitpid on its pid only).
// The child inherits no descriptor of the caller but standard input, output and error, so it
// never holds one of the caller's locks or sockets.
// Returns the process id, or 0 when it could not be started. Safe to call from any thread.
long long StartProcess(const QString& program, const QStringList& arguments = {});
// The same, run in workingFolder (when not empty) instead of the caller's current directory; a
// folder that cannot be entered starts nothing.
long long StartProcess(const QString& program, const QStringList& arguments,
                       const QString& workingFolder);
// The file a start of `program` looks for ("X.exe" is X; a bare name is a sibling), before
// its letter case is matched: the name to give the user when the start finds nothing, as
// "X.exe" would send them to make a file that is still not found.
QString ProgramPath(const QString& program);

struct StartOptions {
    // The child's working folder; empty keeps the caller's current directory.
    QString workingFolder;
};

// StartProcess with options. On failure returns 0 and, when error is given, sets it to the
// error number: ENOENT for a program that is not there or not an executable file, EINVAL for an
// argument holding NUL, else what the start itself failed with (a working folder that cannot
// be entered gives its chdir error). Safe to call from any thread.
long long StartProcess(const QString& program, const QStringList& arguments,
                       const StartOptions& options, int* error = nullptr);

}  // namespace platform
