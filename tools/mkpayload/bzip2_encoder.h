#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "tools/mkpayload/block_relay.h"

namespace mkpayload {

// The maker's bzip2 writer ("BZh9"), for all three streams. Runs of one
// byte (the data streams of related files) are skipped a word at a time
// and the rotations sorted with libdivsufsort, where libbzip2 reads a byte
// at a time and sorts repeated runs slowly; each block's code tables are
// chosen to write it shortest (bzip2_block.cpp), which keeps mixed bytes at
// or under libbzip2's size too. Any bzip2 decoder reads what it writes.
// Given a relay, it parks its full blocks there for a helper thread to
// encode (block_relay.h); the stream is the same either way.
struct Bzip2Encoder {
    Bzip2Encoder() = default;
    Bzip2Encoder(const Bzip2Encoder&) = delete;  // the relay holds its place
    Bzip2Encoder& operator=(const Bzip2Encoder&) = delete;
    ~Bzip2Encoder();  // leaves the relay, if the stream was not finished

    std::vector<std::uint8_t> block;  // after the first run-length stage
    std::uint32_t blockCrc = 0xffffffffu;
    std::uint32_t streamCrc = 0;
    std::uint8_t runByte = 0;
    std::uint32_t runLength = 0;  // 0 to 255
    // In stream order; a deque keeps each block in place for the thread
    // encoding it while later ones are added.
    std::deque<EncodedBlock> blocks;
    BlockRelay* relay = nullptr;
    RelayProducer producer;
    // A block's sort ran out of memory: the stream is unusable.
    bool failed = false;
};

void startBzip2(Bzip2Encoder& encoder, BlockRelay* relay = nullptr);
void appendToBzip2(Bzip2Encoder& encoder, std::span<const std::uint8_t> piece);
// Ends the stream, leaves the relay once every block is encoded, and
// returns the stream whole.
std::vector<std::uint8_t> finishBzip2(Bzip2Encoder& encoder);

// bzip2's CRC (CRC-32, most significant bit first) of `count` copies of
// `byte`, continued from `crc`.
std::uint32_t crcOfRepeats(std::uint32_t crc, std::uint8_t byte, std::size_t count);

}  // namespace mkpayload
