/*
 * Maps input files read-only and trims their resident pages as the passes walk them. A fixed table
 * of four slots, guarded by a mutex, records the live mappings: readInputFile adds one after a
 * successful map, release removes it before unmapping, and dropInputPages advises every recorded
 * range away. readInputFile also records device, inode and modification time, which
 * checkInputUnchanged later compares against a fresh stat. walkedInputBytes counts bytes per
 * thread and calls dropInputPages once a thread has counted kResidentWindow.
 */
#include "tools/mkpayload/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/payload_header.h"
#include "tools/mkpayload/common_prefix.h"

namespace mkpayload {

namespace {

// Closes the descriptor on every return path of readInputFile; closing it does not remove a
// mapping already made from it.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// The mapped inputs, for dropInputPages; a run maps two.
struct MappedInputs {
    std::mutex lock;
    std::array<std::span<const std::uint8_t>, 4> mappings;
};

// A function-local static, built on first use and shared by every thread, so each access takes its
// lock.
MappedInputs& mappedInputs() {
    static MappedInputs inputs;
    return inputs;
}

// A mapping beyond the slots is not tracked: it simply stays resident.
void trackMapping(std::span<const std::uint8_t> mapping) {
    MappedInputs& inputs = mappedInputs();
    const std::lock_guard guard(inputs.lock);
    for (auto& slot : inputs.mappings) {
        if (slot.empty()) {
            slot = mapping;
            return;
        }
    }
}

// Called before munmap, so dropInputPages never advises a range that has already been unmapped.
void forgetMapping(const std::uint8_t* start) {
    MappedInputs& inputs = mappedInputs();
    const std::lock_guard guard(inputs.lock);
    for (auto& slot : inputs.mappings) {
        if (slot.data() == start) {
            slot = {};
        }
    }
}

// Each thread keeps its own count, but whichever thread reaches the window drops the pages of all
// inputs.
thread_local std::int64_t walkedSinceDrop = 0;

MakeStatus reportSystemError(const char* what, const char* name) {
    std::fprintf(stderr, "mkpayload: cannot %s '%s': %s\n", what, name, std::strerror(errno));
    return kMakeInputFailed;
}

}  // namespace

void InputFile::release() {
    if (mapping_ != nullptr) {
        forgetMapping(mapping_);
        munmap(mapping_, size_);
    }
    mapping_ = nullptr;
    size_ = 0;
}

MakeStatus readInputFile(const char* name, InputFile& file) {
    // Releasing first means a reused InputFile never keeps its old mapping, even when the new open
    // fails.
    file.release();
    // O_NONBLOCK: a FIFO with no writer would hold the open for ever; here
    // it returns, and the FIFO is refused below as no regular file.
    const Descriptor input{open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (input.fd < 0) {
        return reportSystemError("open", name);
    }
    struct stat info;
    if (fstat(input.fd, &info) != 0) {
        return reportSystemError("examine", name);
    }
    if (!S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "mkpayload: '%s' is not a regular file\n", name);
        return kMakeInputFailed;
    }
    if (info.st_size > kLargestContainerSize) {
        std::fprintf(stderr, "mkpayload: '%s' has %lld bytes; inputs must be below 2^31 bytes\n",
                     name, static_cast<long long>(info.st_size));
        return kMakeInputFailed;
    }
    file.name_ = name;
    file.device_ = info.st_dev;
    file.inode_ = info.st_ino;
    file.modified_ = info.st_mtim;
    // An empty file is left unmapped, with a null mapping and size 0, so bytes() yields an empty
    // span.
    if (info.st_size == 0) {
        return kMakeSucceeded;  // nothing to map
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, input.fd, 0);
    if (mapping == MAP_FAILED) {
        return reportSystemError("read", name);
    }
    file.mapping_ = static_cast<std::uint8_t*>(mapping);
    file.size_ = size;
    trackMapping(file.bytes());
    return kMakeSucceeded;
}

MakeStatus checkInputUnchanged(const InputFile& file) {
    struct stat info;
    // A replaced file changes its device or inode, a resize changes its size, and a write changes
    // its modification time.
    const bool unchanged = stat(file.name_.c_str(), &info) == 0 && info.st_dev == file.device_ &&
                           info.st_ino == file.inode_ &&
                           static_cast<std::size_t>(info.st_size) == file.size_ &&
                           info.st_mtim.tv_sec == file.modified_.tv_sec &&
                           info.st_mtim.tv_nsec == file.modified_.tv_nsec;
    if (!unchanged) {
        std::fprintf(stderr, "mkpayload: '%s' changed while the payload was being made\n",
                     file.name_.c_str());
        return kMakeInputFailed;
    }
    return kMakeSucceeded;
}

void walkedInputBytes(std::int64_t bytes) {
    walkedSinceDrop += bytes;
    // With kResidentWindow at 2 MiB, a report that brings the count to 2.5 MiB drops the pages and
    // resets the count to 0; the extra 0.5 MiB is not carried over.
    if (walkedSinceDrop >= kResidentWindow) {
        walkedSinceDrop = 0;
        dropInputPages();
    }
}

std::int32_t walkedPrefixLength(const std::uint8_t* a, const std::uint8_t* b, std::int32_t limit) {
    // Example: comparing 3 MiB of equal bytes takes three 1 MiB pieces. Each reports 2 MiB, so the
    // pages are dropped after every piece. A piece shorter than asked means a mismatch, which ends
    // the loop.
    constexpr std::int32_t kPiece = kResidentWindow / 2;  // of each input
    std::int32_t length = 0;
    while (length < limit) {
        const std::int32_t piece = std::min(kPiece, limit - length);
        const std::int32_t run = commonPrefixLength(a + length, b + length, piece);
        length += run;
        walkedInputBytes(2 * std::int64_t{run});
        if (run < piece) {
            break;
        }
    }
    return length;
}

void dropInputPages() {
    MappedInputs& inputs = mappedInputs();
    const std::lock_guard guard(inputs.lock);
    for (const auto mapping : inputs.mappings) {
        if (!mapping.empty()) {
            // A read-only private mapping that was never written: dropping
            // its pages loses nothing, they come back from the file.
            madvise(const_cast<std::uint8_t*>(mapping.data()), mapping.size(), MADV_DONTNEED);
        }
    }
}

}  // namespace mkpayload
