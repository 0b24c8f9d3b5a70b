// A recording stand-in for a program that the launcher starts: appends one line to the file
// named by $TRAY_RECORD and ends:
//   <pid> TAB <start> TAB <own file name> TAB <working folder> TAB <descriptors past 2>
//   [TAB <argument>]...
// <start> is the process's start time in clock ticks since boot: the order in which the
// launcher started programs, which neither the order of the lines (a slow start writes late)
// nor the pids (they wrap) keep. One write per line, so programs started together do not mix
// their lines.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int OpenDescriptorsPast2() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] != '.' && fd > 2 && fd != ::dirfd(dir)) ++count;
    }
    ::closedir(dir);
    return count;
}

// Field 22 of /proc/self/stat; "0" when it cannot be read.
std::string StartTicks() {
    char buffer[1024] = {};
    const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "0";
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return "0";
    // The name in parentheses may hold blanks: count fields from its closing parenthesis, which
    // ends field 2.
    const char* p = std::strrchr(buffer, ')');
    if (p == nullptr) return "0";
    for (int field = 2; field < 22 && p != nullptr; ++field) p = std::strchr(p + 1, ' ');
    return p == nullptr ? "0" : std::string(p + 1, std::strcspn(p + 1, " "));
}

}  // namespace

int main(int argc, char** argv) {
    const char* record = std::getenv("TRAY_RECORD");
    if (record == nullptr) return 2;
    const int fds = OpenDescriptorsPast2();
    std::string self = argv[0];
    self = self.substr(self.rfind('/') + 1);
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '?';
    std::string line = std::to_string(::getpid()) + '\t' + StartTicks() + '\t' + self + '\t' + cwd +
                       '\t' + std::to_string(fds);
    for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
    line += '\n';
    const int fd = ::open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 3;
    const bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    return ok ? 0 : 4;
}
