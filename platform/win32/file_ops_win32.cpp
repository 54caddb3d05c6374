#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

void deleteFileByName(const char* name) {
    DeleteFileA(name);
}

std::FILE* openFileForReading(const char* name) {
    return std::fopen(name, "rb");  // fails on a directory by itself
}

std::FILE* createFileForWriting(const char* name) {
    // DeleteFileA removes a link itself, not its target, and leaves a
    // read-only or locked file, which then makes the creation fail.
    DeleteFileA(name);
    // Shared as fopen shares, so that the staging file can be opened again
    // for reading while this stays open.
    const HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        _close(descriptor);  // closes the handle too
    }
    return stream;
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
