// An updater as an outside program would be written, with nothing of this system: it locks
// "<folder>/VXUPDATE_SERVER_CONSOLE_FILEUPDATEMutex" with flock, and then
//   update_writer <folder> write <status>   stores <status> little-endian at byte 24 of the block
//                                           file (creating it with 1024 zero bytes when missing),
//                                           prints "written" and ends;
//   update_writer <folder> hold             prints "held" and keeps the lock until its standard
//                                           input ends, or a minute has passed (so that a test
//                                           that waits for it fails instead of hanging).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string folder = argv[1];
    const std::string block = folder + "/VXUPDATE_SERVER_CONSOLE_FILEUPDATE";
    const int lock = ::open((block + "Mutex").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return 3;
    if (std::strcmp(argv[2], "hold") == 0) {
        ::alarm(60);  // ends it, and the lock with it
        std::printf("held\n");
        std::fflush(stdout);
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        return 0;
    }
    if (std::strcmp(argv[2], "write") != 0 || argc < 4) return 2;
    const int fd = ::open(block.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return 4;
    if (st.st_size < 1024 && ::ftruncate(fd, 1024) != 0) return 4;
    auto* view = static_cast<unsigned char*>(
        ::mmap(nullptr, 1024, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (view == MAP_FAILED) return 5;
    const uint32_t status = uint32_t(std::strtoul(argv[3], nullptr, 10));
    for (int i = 0; i < 4; ++i) view[24 + i] = static_cast<unsigned char>(status >> (8 * i));
    ::munmap(view, 1024);
    std::printf("written\n");
    return 0;
}
