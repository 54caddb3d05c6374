#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

void deleteFileByName(const char* name) {
    std::remove(name);
}

std::FILE* openFileForReading(const char* name) {
    // Without O_NONBLOCK a FIFO under the name would wait for a writer for
    // ever; with it, the open returns and the check below refuses it.
    const int descriptor = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    // Only a regular file is an input: a directory reads as nothing, a FIFO
    // or a device as whatever comes. Windows opens none of them by a name.
    struct stat info;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(descriptor, "rb");
    if (stream == nullptr) {
        ::close(descriptor);
    }
    return stream;
}

std::FILE* createFileForWriting(const char* name) {
    struct stat info;
    if (::lstat(name, &info) == 0) {
        if (S_ISREG(info.st_mode) && ::access(name, W_OK) != 0) {
            return nullptr;  // read-only: the user's to keep
        }
        ::unlink(name);  // a directory stays, and the creation below fails
    }
    // O_EXCL and O_NOFOLLOW: whatever appears under the name meanwhile is
    // not written into either.
    const int descriptor = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* stream = ::fdopen(descriptor, "wb");
    if (stream == nullptr) {
        ::close(descriptor);
    }
    return stream;
}

std::int64_t measureFileLength(std::FILE* stream) {
    if (::fseeko(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    const off_t length = ::ftello(stream);
    if (length < 0 || ::fseeko(stream, 0, SEEK_SET) != 0) {
        return -1;
    }
    return length;
}
