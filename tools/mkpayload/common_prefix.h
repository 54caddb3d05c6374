#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace mkpayload {

// The high bit of each byte of `word` that is 0, and no other bit (no carry
// runs from one byte into the next, so no false flags).
inline std::uint64_t zeroByteFlags(std::uint64_t word) {
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
    return ~(((word & kLow7) + kLow7) | word | kLow7);
}

// Number of leading bytes that `a` and `b` share, at most `limit`. Compares a
// machine word at a time: this is the innermost loop of the suffix search.
inline std::int32_t commonPrefixLength(const std::uint8_t* a, const std::uint8_t* b,
                                       std::int32_t limit) {
    std::int32_t length = 0;
    while (length + 8 <= limit) {
        std::uint64_t wordA;
        std::uint64_t wordB;
        std::memcpy(&wordA, a + length, 8);
        std::memcpy(&wordB, b + length, 8);
        const std::uint64_t differing = wordA ^ wordB;
        if (differing != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return length + std::countr_zero(differing) / 8;
            } else {
                return length + std::countl_zero(differing) / 8;
            }
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) {
        ++length;
    }
    return length;
}

// How many of the `length` byte pairs a[i], b[i] are equal, a word at a time.
inline std::int64_t equalBytes(const std::uint8_t* a, const std::uint8_t* b, std::int64_t length) {
    std::int64_t equal = 0;
    std::int64_t at = 0;
    for (; at + 8 <= length; at += 8) {
        std::uint64_t wordA;
        std::uint64_t wordB;
        std::memcpy(&wordA, a + at, 8);
        std::memcpy(&wordB, b + at, 8);
        equal += std::popcount(zeroByteFlags(wordA ^ wordB));
    }
    for (; at < length; ++at) {
        equal += a[at] == b[at] ? 1 : 0;
    }
    return equal;
}

// Bit i set where a[i] == b[i], for the byte pairs at i in [0, count),
// count at most 16. All 16 are found at once: the equal bytes of two words,
// their flags gathered by one multiplication (each lands on its own bit of
// the top byte, no carries); fewer, near a file's end, one by one.
inline std::uint32_t equalByteMask16(const std::uint8_t* a, const std::uint8_t* b,
                                     std::int32_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        if (count == 16) {
            constexpr std::uint64_t kGather = 0x0102040810204080ULL;
            std::uint32_t mask = 0;
            for (int half = 0; half < 2; ++half) {
                std::uint64_t wordA;
                std::uint64_t wordB;
                std::memcpy(&wordA, a + 8 * half, 8);
                std::memcpy(&wordB, b + 8 * half, 8);
                const std::uint64_t zeroBytes = zeroByteFlags(wordA ^ wordB);
                mask |= static_cast<std::uint32_t>(((zeroBytes >> 7) * kGather) >> 56)
                        << (8 * half);
            }
            return mask;
        }
    }
    std::uint32_t mask = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        mask |= static_cast<std::uint32_t>(a[i] == b[i]) << i;
    }
    return mask;
}

}  // namespace mkpayload
