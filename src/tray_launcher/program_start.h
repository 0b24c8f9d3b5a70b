#pragma once
// Starting the server programs from the launcher's own folder.
//
// Threads: any thread.

#include <QString>

// Starts `program` (a file name such as "VMQServer.exe") from `folder` (the launcher's folder
// with its trailing '/'; empty: the executable's folder) with `arguments`, a command-line text
// split into arguments as Windows splits it and never given to a shell. The program runs in the
// launcher's current directory and environment and is not waited for. Returns 1 when it was
// started; otherwise writes "CreateProcess failed (<error number>): <the file looked for>:
// <reason>" to standard output and returns 0.
int RunFromExeDirectory(const QString& program, const QString& arguments = {},
                        const QString& folder = {});
