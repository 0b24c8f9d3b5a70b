#include "process_start.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "paths.h"
#include "trace.h"

extern char** environ;

namespace platform {

namespace {

bool IsExecutableFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(native.constData(), X_OK) == 0;
}

// "X.exe" is the executable X; a bare name is a sibling of the running program (there is no
// PATH search, as the programs only ever start their own siblings); a name that exists only in
// another letter case is found the way Windows would find it.
QString ResolveProgram(const QString& program) {
    QString path = ProgramPath(program);
    if (!path.contains(u'/')) return {};  // no folder of our own: never the current one
    if (IsExecutableFile(path)) return path;
    path = paths::ResolveCaseInsensitive(path);
    return IsExecutableFile(path) ? path : QString();
}

}  // namespace

QString ProgramPath(const QString& program) {
    QString path = program;
    if (path.endsWith(u".exe", Qt::CaseInsensitive) && path.size() > 4 &&
        path[path.size() - 5] != u'/') {
        path.chop(4);
    }
    if (!path.contains(u'/')) path = paths::ExecutableFolder() + path;
    return path;
}

long long StartProcess(const QString& program, const QStringList& arguments) {
    return StartProcess(program, arguments, StartOptions{});
}

long long StartProcess(const QString& program, const QStringList& arguments,
                       const QString& workingFolder) {
    return StartProcess(program, arguments, StartOptions{workingFolder});
}

long long StartProcess(const QString& program, const QStringList& arguments,
                       const StartOptions& options, int* error) {
    const auto fail = [error](int code) {
        if (error) *error = code;
        return 0LL;
    };
    const QString path = ResolveProgram(program);
    if (path.isEmpty()) {
        Trace(QStringLiteral("start %1: no such program").arg(ProgramPath(program)));
        return fail(ENOENT);
    }
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(path));
    for (const QString& a : arguments) {
        if (a.contains(QChar(0))) return fail(EINVAL);  // cannot be passed unchanged
        storage.push_back(QFile::encodeName(a));
    }
    const QByteArray folder = QFile::encodeName(options.workingFolder);
    if (folder.contains('\0')) return fail(EINVAL);
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    // The child starts with no blocked signals and default dispositions (the caller may ignore
    // SIGPIPE, for one), in a session of its own so that a signal to the caller's process group
    // or terminal does not end it along with the caller.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    // Only standard input, output and error are passed on: a descriptor without close-on-exec
    // (a lock, a socket) must not outlive us in the child.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!folder.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        Trace(QStringLiteral("start %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(rc))));
        return fail(rc);
    }
    // Detached: a thread of its own waits for this one child (waitpid on its pid only, so
    // QProcess and other owners of children are not disturbed) and so leaves no zombie.
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        Trace(QStringLiteral("start %1: no thread to reap it").arg(path));
    }
    return pid;
}

}  // namespace platform
