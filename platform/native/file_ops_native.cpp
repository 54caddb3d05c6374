#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

void deleteFileByName(const char* name) {
    std::remove(name);
}

std::FILE* openFileForReading(const char* name) {
    std::FILE* stream = std::fopen(name, "rb");
    if (stream == nullptr) {
        return nullptr;
    }
    // A directory opens here but reads as nothing; refuse it as Windows does.
    struct stat info;
    if (::fstat(::fileno(stream), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

FileIdentity identifyFile(std::FILE* stream) {
    struct stat info;
    if (::fstat(::fileno(stream), &info) != 0) {
        return {};
    }
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
}

std::FILE* createFileForWriting(const char* name, const FileIdentity& spared, SymbolicLinks links) {
    // Opened without O_TRUNC: the file is emptied only once it is known not
    // to be the spared one. O_NOFOLLOW makes the open itself refuse a link;
    // checking first and opening after would race.
    const int descriptor = ::open(
        name, O_WRONLY | O_CREAT | O_CLOEXEC | (links == SymbolicLinks::refuse ? O_NOFOLLOW : 0),
        0666);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat info;
    const bool opened = ::fstat(descriptor, &info) == 0;
    const bool spare = opened && spared.known &&
                       static_cast<std::uint64_t>(info.st_dev) == spared.volume &&
                       static_cast<std::uint64_t>(info.st_ino) == spared.file;
    // A device (/dev/full, /dev/null) has nothing to truncate.
    if (!opened || spare || (S_ISREG(info.st_mode) && ::ftruncate(descriptor, 0) != 0)) {
        ::close(descriptor);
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
