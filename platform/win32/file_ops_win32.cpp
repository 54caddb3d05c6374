#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

void deleteFileByName(const char* name) {
    DeleteFileA(name);
}

std::FILE* openFileForReading(const char* name) {
    return std::fopen(name, "rb");  // fails on a directory by itself
}

std::FILE* createFileForWriting(const char* name) {
    return std::fopen(name, "wb");
}

std::int64_t measureFileLength(std::FILE* stream) {
    // ftell's long is 32 bits here: a 4 GiB + 5 byte file would measure 5.
    if (_fseeki64(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    const __int64 length = _ftelli64(stream);
    if (length < 0 || _fseeki64(stream, 0, SEEK_SET) != 0) {
        return -1;
    }
    return length;
}
