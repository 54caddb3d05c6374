#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mkpayload {

// Bits written most significant first, as bzip2 streams hold them.
struct BitWriter {
    std::vector<std::uint8_t> bytes;
    std::uint64_t pending = 0;  // the low `count` bits are not yet in `bytes`
    int count = 0;
};

// Appends the low `width` bits of `value` (width <= 32).
inline void writeBits(BitWriter& writer, int width, std::uint32_t value) {
    writer.pending = writer.pending << width | (value & ((std::uint64_t{1} << width) - 1));
    writer.count += width;
    while (writer.count >= 8) {
        writer.count -= 8;
        writer.bytes.push_back(static_cast<std::uint8_t>(writer.pending >> writer.count));
    }
}

// Pads the last byte with zero bits.
void flushBits(BitWriter& writer);

// Appends every bit `from` holds, its pending ones last.
void appendBits(BitWriter& to, const BitWriter& from);

// The largest block, after the first run-length stage, that a decoder of
// block size 9 accepts (900,000 bytes), less the slack libbzip2 keeps.
inline constexpr std::size_t kLargestBzip2Block = 899981;

// Where the lexicographically least rotation of `bytes` starts (the first
// such place when the bytes repeat with a period); 0 for no bytes.
std::size_t leastRotation(std::span<const std::uint8_t> bytes);

// How many code tables a block may use.
inline constexpr int kFewestTables = 2;
inline constexpr int kMostTables = 6;

// Writes one block of a bzip2 stream: `block` is the input after the
// first run-length stage (at most kLargestBzip2Block bytes, not empty) and
// `crc` the bzip2 CRC of the input bytes it stands for. A `tableCount` of
// 0 chooses how many code tables the block uses; 2 to 6 imposes one.
// False, with nothing written, when the sort of the block's rotations
// fails (out of memory).
bool writeBzip2Block(std::span<const std::uint8_t> block, std::uint32_t crc, BitWriter& out,
                     int tableCount = 0);

}  // namespace mkpayload
