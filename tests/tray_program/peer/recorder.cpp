// A recording stand-in for a program that the launcher starts: appends one line to the file
// named by $TRAY_RECORD and ends:
//   <pid> TAB <own file name> TAB <working folder> TAB <descriptors past 2> [TAB <argument>]...
// One write per line, so programs started together do not mix their lines.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
    const char* record = std::getenv("TRAY_RECORD");
    if (record == nullptr) return 2;
    const int fds = OpenDescriptorsPast2();
    std::string self = argv[0];
    self = self.substr(self.rfind('/') + 1);
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '?';
    std::string line =
        std::to_string(::getpid()) + '\t' + self + '\t' + cwd + '\t' + std::to_string(fds);
    for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
    line += '\n';
    const int fd = ::open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 3;
    const bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    return ok ? 0 : 4;
}
