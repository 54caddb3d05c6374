#include "tools/mkpayload/payload_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mkpayload {

namespace {

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
    std::string name;
    int fd = -1;
    bool kept = false;
    ~TemporaryFile() {
        if (fd >= 0) {
            close(fd);
        }
        if (!kept && !name.empty()) {
            unlink(name.c_str());
        }
    }
};

MakeStatus reportWriteError(const char* what, const std::string& name) {
    std::fprintf(stderr, "mkpayload: cannot %s '%s': %s\n", what, name.c_str(),
                 std::strerror(errno));
    return kMakeWriteFailed;
}

}  // namespace

MakeStatus checkPayloadPath(const char* path, const char* oldName, const char* newName) {
    struct stat payload;
    if (lstat(path, &payload) != 0) {
        return kMakeSucceeded;  // nothing there yet, or nothing this run could replace
    }
    for (const char* input : {oldName, newName}) {
        struct stat file;
        if (stat(input, &file) == 0 && file.st_dev == payload.st_dev &&
            file.st_ino == payload.st_ino) {
            std::fprintf(stderr, "mkpayload: the payload '%s' would replace the input '%s'\n", path,
                         input);
            return kMakePayloadIsAnInput;
        }
    }
    return kMakeSucceeded;
}

MakeStatus writePayloadFile(const char* path, std::span<const std::uint8_t> header,
                            std::span<const std::span<const std::uint8_t>> streams) {
    TemporaryFile temporary;
    std::string pattern = std::string(path) + ".tmp-XXXXXX";
    temporary.fd = mkstemp(pattern.data());
    if (temporary.fd < 0) {
        return reportWriteError("create a temporary file beside", path);
    }
    temporary.name = pattern;

    // mkstemp makes the file private; a payload gets the usual permissions.
    // A file system without modes (FAT) may refuse this, and the payload is
    // as sound without them, so the result does not count.
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(temporary.fd, 0666 & ~mask);

    bool written = writeAll(temporary.fd, header);
    for (const std::span<const std::uint8_t> stream : streams) {
        written = written && writeAll(temporary.fd, stream);
    }
    if (!written) {
        return reportWriteError("write", temporary.name);
    }
    // On disk before the rename: otherwise a crash soon after could leave an
    // empty file under PAYLOAD where the earlier payload stood.
    const int fd = temporary.fd;
    temporary.fd = -1;
    const bool synced = fsync(fd) == 0;
    if (close(fd) != 0 || !synced) {
        return reportWriteError("write", temporary.name);
    }
    if (rename(temporary.name.c_str(), path) != 0) {
        return reportWriteError("replace", path);
    }
    temporary.kept = true;
    return kMakeSucceeded;
}

}  // namespace mkpayload
