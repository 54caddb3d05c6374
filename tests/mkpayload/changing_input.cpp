// Preloaded into mkpayload by a test: just after the tool first examines the
// file named by MKPAYLOAD_TEST_CHANGED_INPUT (with fstat, before it maps
// it), the file grows by a byte, as when another program writes to an input
// while the payload is being made.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fstat(int fd, struct stat* info) {
    using Fstat = int (*)(int, struct stat*);
    static const auto real = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat"));
    static bool changed = false;
    const int result = real(fd, info);
    const char* name = std::getenv("MKPAYLOAD_TEST_CHANGED_INPUT");
    struct stat target {};
    if (result == 0 && !changed && name != nullptr && stat(name, &target) == 0 &&
        target.st_dev == info->st_dev && target.st_ino == info->st_ino) {
        changed = true;
        const int output = open(name, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (output >= 0) {
            const char byte = 'x';
            [[maybe_unused]] const ssize_t written = write(output, &byte, 1);
            close(output);
        }
    }
    return result;
}
