#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "tools/mkpayload/make_status.h"

namespace mkpayload {

// An input file mapped read-only into memory: mapping the page cache's pages
// avoids copying the file and faulting in fresh pages for the copy. While it
// is mapped, its pages take part in walkedInputBytes' trimming.
class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { release(); }

    std::span<const std::uint8_t> bytes() const { return {mapping_, size_}; }
    void release();

  private:
    friend MakeStatus readInputFile(const char* name, InputFile& file);
    friend MakeStatus checkInputUnchanged(const InputFile& file);
    std::uint8_t* mapping_ = nullptr;
    std::size_t size_ = 0;
    // What the file was when mapped: a mapping shows later writes to it.
    std::string name_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    timespec modified_{};
};

// Maps the file `name` whole into `file`. Refuses files of 2^31 bytes or more.
MakeStatus readInputFile(const char* name, InputFile& file);

// Fails (after saying so) when the file behind `file` was written to,
// replaced or resized since it was mapped: the bytes read may then mix two
// versions, and a payload made from them would rebuild neither.
MakeStatus checkInputUnchanged(const InputFile& file);

// The passes walk the inputs mostly forward and seldom come back, so the
// maker keeps only a window of each file resident instead of both files
// whole: every pass reports the bytes it has walked, and each time a thread
// has walked kResidentWindow more, the pages of every mapped input are
// dropped from the resident set. A later touch maps a page again from the
// page cache (a minor fault); the bytes never change.
inline constexpr std::int64_t kResidentWindow = 2 << 20;

void walkedInputBytes(std::int64_t bytes);

// commonPrefixLength for the walks that may run through megabytes of both
// inputs (the extensions along an alignment of near-identical files): taken
// a window at a time, each reported to walkedInputBytes.
std::int32_t walkedPrefixLength(const std::uint8_t* a, const std::uint8_t* b, std::int32_t limit);

// Drops the pages of every mapped input now (after a pass that touched them
// all at random, such as a sort).
void dropInputPages();

}  // namespace mkpayload
