#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/mkpayload/bzip2_block.h"

namespace mkpayload {

// A bzip2 writer ("BZh9") for streams with runs of one byte, such as the
// data streams of related files. libbzip2 reads such input a byte at a
// time and sorts its blocks of repeated runs slowly; this one skips runs a
// word at a time and sorts the rotations with libdivsufsort. Any bzip2
// decoder reads what it writes.
struct Bzip2Encoder {
    std::vector<std::uint8_t> block;  // after the first run-length stage
    std::uint32_t blockCrc = 0xffffffffu;
    std::uint32_t streamCrc = 0;
    std::uint8_t runByte = 0;
    std::uint32_t runLength = 0;  // 0 to 255
    BitWriter out;
    // A block's sort ran out of memory: the stream is unusable.
    bool failed = false;
};

void startBzip2(Bzip2Encoder& encoder);
void appendToBzip2(Bzip2Encoder& encoder, std::span<const std::uint8_t> piece);
// Ends the stream and returns it whole.
std::vector<std::uint8_t> finishBzip2(Bzip2Encoder& encoder);

// The size of `bytes` after bzip2's first stage, which writes a run of four
// or more equal bytes (up to 255) as four bytes and a count.
std::size_t firstStageSize(std::span<const std::uint8_t> bytes);

// bzip2's CRC (CRC-32, most significant bit first) of `count` copies of
// `byte`, continued from `crc`.
std::uint32_t crcOfRepeats(std::uint32_t crc, std::uint8_t byte, std::size_t count);

}  // namespace mkpayload
