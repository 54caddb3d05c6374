#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "tools/mkpayload/suffix_index.h"

namespace mkpayload {

// Matches shorter than this never make the scan switch (the eager margin
// needs five agreeing bytes more than the alignment has), so the gate only
// has to know where one this long may start.
inline constexpr std::int32_t kGateLength = 5;

// A cheap test before the suffix search: a bit per hash of every
// kGateLength-byte string of the indexed text. A clear bit proves that no
// match of kGateLength bytes or more starts here; a set one only allows it.
// Where the new file shares little with the old one, most positions fail
// the test and are stepped over without a search.
struct MatchGate {
    std::vector<std::uint64_t> words;
    int shift = 64;  // hash bits dropped to index the bits
};

// Reads the five bytes as a four-byte and a one-byte load: a five-byte copy
// into a zeroed word goes through the stack, and the load that follows
// waits on the stores (the gate's whole cost, before).
inline std::uint64_t gateHash(const std::uint8_t* bytes) {
    static_assert(kGateLength == 5);
    std::uint32_t low;
    std::memcpy(&low, bytes, 4);
    const std::uint64_t word = low | std::uint64_t{bytes[4]} << 32;
    return word * 0x9e3779b97f4a7c15ULL;
}

// Sets the bits of every string of `text` that starts inside one of the
// ranges (it may run on past the range's end): two to four bits per byte of
// the ranges, few enough to stay mostly in cache while they are set.
void buildMatchGate(std::span<const std::uint8_t> text, std::span<const IndexedRange> ranges,
                    MatchGate& gate);

// False only when no string of `text` equals bytes[0, kGateLength), which
// must all be readable.
inline bool mayMatch(const MatchGate& gate, const std::uint8_t* bytes) {
    if (gate.words.empty()) {
        return true;
    }
    const std::uint64_t bit = gateHash(bytes) >> gate.shift;
    return (gate.words[bit >> 6] >> (bit & 63) & 1) != 0;
}

}  // namespace mkpayload
