/*
 * Starts programs from Windows-style command lines and ends running programs by the path of their
 * executable. Ending one goes through /proc: each numeric entry is pinned with a pidfd, checked
 * for owner and executable, then sent SIGTERM. Processes still alive when that wait ends get
 * SIGKILL and a second, shorter wait. The list of descriptors carries the state between these
 * steps, since waiting removes the processes that have ended from it.
 */
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "XVGCode.h"
#include "paths.h"
#include "process_start.h"
#include "trace.h"
#include "unique_fd.h"
#include "windows_command_line.h"

namespace {

constexpr int kTermWaitMs = 3000;  // for SIGTERM to be heeded
constexpr int kKillWaitMs = 2000;  // for SIGKILL to take effect

// Gives 0 for a command line with no program in it. takeFirst removes the program from argv, so
// what is left is exactly the argument list to pass on.
int StartCommandLine(const QString& commandLine) {
    QStringList argv = platform::SplitWindowsCommandLine(commandLine);
    if (argv.isEmpty() || argv.front().isEmpty()) return 0;
    const QString program = platform::paths::FromSettingPath(argv.takeFirst());
    // The arguments may hold a password: only the program is ever traced.
    return platform::StartProcess(program, argv) > 0 ? 1 : 0;
}

// The canonical path of the executable a Windows-style name stands for, or empty.
QString ExecutableOf(const QString& path) {
    QString p = platform::paths::FromSettingPath(path);
    QStringList candidates;
    // "/opt/app/Viewer.exe" is tried as "/opt/app/Viewer" first and under its full name second.
    // The size test keeps a bare ".exe" from being cut to an empty name.
    if (p.endsWith(u".exe", Qt::CaseInsensitive) && p.size() > 4)
        candidates.push_back(p.chopped(4));
    candidates.push_back(p);
    for (const QString& c : candidates) {
        const QFileInfo info(platform::paths::ResolveCaseInsensitive(c));
        // The canonical form has symbolic links resolved, as the /proc exe link has; without it
        // the two texts could differ for the same file.
        if (info.isFile()) return info.canonicalFilePath();
    }
    return {};
}

bool OwnedByMe(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    const uid_t me = ::getuid();
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:")) continue;
        // "Uid:\t1000\t1000\t1000\t1000" becomes the list 1000, 1000, 1000, 1000; the fourth, the
        // file system id, is not compared.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        // Real, effective and saved ids all ours: a set-user-id program is not ours to end.
        if (ids.size() < 3) return false;
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            // A failed conversion yields 0, which equals root's id, so ok has to be tested as well
            // as the number.
            if (ids[i].toUInt(&ok) != me || !ok) return false;
        }
        return true;
    }
    return false;
}

QString ExeOf(pid_t pid) {
    char buffer[4096];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    // readlink adds no terminator and cuts silently, so a completely filled buffer may hold a
    // shortened path and counts as unknown. The empty result cannot match, because
    // TerminateProgram has already refused an empty target.
    if (n <= 0 || n == ssize_t(sizeof buffer)) return {};
    return QFile::decodeName(QByteArray(buffer, n));
}

int PidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

bool PidfdSignal(int fd, int sig) {
    return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
}

// Waits until every process has ended or the time is out; drops those that ended.
void WaitForEnd(std::vector<platform::UniqueFd>& processes, int ms) {
    // A fixed deadline on the steady clock keeps the total wait at ms, however often poll returns
    // early because one process ended or a signal arrived.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!processes.empty()) {
        std::vector<pollfd> fds;
        // A pidfd becomes readable when its process ends. The zero in revents matters after EINTR:
        // nothing is marked then, so every process is kept for the next round.
        for (const platform::UniqueFd& p : processes) fds.push_back({p.Get(), POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        if (::poll(fds.data(), fds.size(), int(left.count())) < 0 && errno != EINTR) return;
        std::vector<platform::UniqueFd> running;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                running.push_back(std::move(processes[i]));
            }
        }
        processes = std::move(running);
    }
}

}  // namespace

int WinExecWide(const QString& commandLine, int) {
    return StartCommandLine(commandLine);
}

int RequestWinExecBySystemAndUserDesktop(const QString& commandLine) {
    return StartCommandLine(commandLine);
}

// Returns how many signalled processes have ended: with 3 signalled and 1 surviving both waits,
// the result is 2. It can block for about 5 seconds, 3000 ms plus 2000 ms.
int TerminateProgram(const QString& path) {
    const QString target = ExecutableOf(path);
    if (target.isEmpty()) return 0;
    const pid_t self = ::getpid();
    std::vector<platform::UniqueFd> signalled;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries such as "self" or "meminfo" stop the conversion before the end of the name and
        // are skipped, as is the calling process.
        if (*end != '\0' || pid <= 0 || pid == self) continue;
        // Held by a descriptor before it is looked at, so that a reused number cannot make
        // another process the one that is signalled.
        platform::UniqueFd process(PidfdOpen(pid_t(pid)));
        if (!process.Valid()) continue;
        if (!OwnedByMe(pid_t(pid)) || ExeOf(pid_t(pid)) != target) continue;
        if (PidfdSignal(process.Get(), SIGTERM)) signalled.push_back(std::move(process));
    }
    ::closedir(proc);
    // Taken before the waits, because they shrink the list.
    const int count = int(signalled.size());
    WaitForEnd(signalled, kTermWaitMs);
    for (const platform::UniqueFd& p : signalled) PidfdSignal(p.Get(), SIGKILL);
    WaitForEnd(signalled, kKillWaitMs);
    if (!signalled.empty()) {
        platform::Trace(
            QStringLiteral("terminate %1: %2 still running").arg(target).arg(signalled.size()));
    }
    return count - int(signalled.size());
}
