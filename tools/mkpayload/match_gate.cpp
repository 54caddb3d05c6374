#include "tools/mkpayload/match_gate.h"

#include <algorithm>
#include <bit>

#include "tools/mkpayload/input_file.h"

namespace mkpayload {

void buildMatchGate(std::span<const std::uint8_t> text, std::span<const IndexedRange> ranges,
                    MatchGate& gate) {
    gate.words.clear();
    std::size_t covered = 0;
    for (const IndexedRange& range : ranges) {
        covered += static_cast<std::size_t>(range.length);
    }
    if (text.size() < static_cast<std::size_t>(kGateLength) || covered == 0) {
        return;  // an empty gate lets every position through
    }
    const std::size_t bits = std::bit_ceil(std::max<std::size_t>(covered * 2, 1 << 12));
    gate.shift = 64 - std::countr_zero(bits);
    gate.words.assign(bits / 64, 0);
    // The bits land all over the table: each one's cache line is asked for
    // a few positions ahead, so that the misses overlap instead of queueing.
    constexpr std::size_t kAhead = 16;
    const std::size_t lastStart = text.size() - kGateLength;
    for (const IndexedRange& range : ranges) {
        const auto begin = static_cast<std::size_t>(range.oldStart);
        const std::size_t end =
            std::min(begin + static_cast<std::size_t>(range.length), lastStart + 1);
        for (std::size_t at = begin; at < end; ++at) {
            if (at + kAhead < end) {
                const std::uint64_t ahead = gateHash(text.data() + at + kAhead) >> gate.shift;
                __builtin_prefetch(gate.words.data() + (ahead >> 6), 1);
            }
            const std::uint64_t bit = gateHash(text.data() + at) >> gate.shift;
            gate.words[bit >> 6] |= std::uint64_t{1} << (bit & 63);
            if ((at & 0xffff) == 0) {
                walkedInputBytes(0x10000);
            }
        }
    }
}

}  // namespace mkpayload
