#include "tools/mkpayload/block_match.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "tools/mkpayload/input_file.h"

namespace mkpayload {

namespace {

constexpr std::uint64_t kMultiplier = 0x100000001b3ULL;  // odd, with well-spread bits

// Slots probed for a hash before giving up: the table is at most half full.
constexpr int kProbes = 8;

struct BlockTable {
    std::vector<std::uint32_t> hashes;    // upper hash bits of the block in the slot
    std::vector<std::int32_t> positions;  // old position + 1, 0 for an empty slot
    std::uint64_t mask = 0;
    // A bit per hash of the blocks held, small enough to stay in cache: most
    // positions of the new file miss it and never touch the table.
    std::vector<std::uint64_t> present;
    std::uint64_t presentMask = 0;
};

constexpr std::size_t kPresentBitsPerSlot = 4;

std::uint64_t presentBit(std::uint64_t hash, std::uint64_t presentMask) {
    return (hash >> 17 ^ hash) & presentMask;
}

// The polynomial sum of bytes[i] * kMultiplier^(kAnchorBlock - 1 - i), the
// value the rolling hash arrives at. Four interleaved sums with the fourth
// power as their multiplier make the same value with a quarter of the
// dependent multiplications, which were the cost of hashing the old file.
std::uint64_t hashBlock(const std::uint8_t* bytes) {
    static_assert(kAnchorBlock % 4 == 0);
    constexpr std::uint64_t kSquare = kMultiplier * kMultiplier;
    constexpr std::uint64_t kFourth = kSquare * kSquare;
    std::uint64_t lanes[4] = {0, 0, 0, 0};
    for (std::int32_t i = 0; i < kAnchorBlock; i += 4) {
        for (int lane = 0; lane < 4; ++lane) {
            lanes[lane] = lanes[lane] * kFourth + bytes[i + lane];
        }
    }
    return ((lanes[0] * kMultiplier + lanes[1]) * kMultiplier + lanes[2]) * kMultiplier + lanes[3];
}

// kMultiplier^(kAnchorBlock - 1): what the byte leaving the window weighed.
std::uint64_t leavingWeight() {
    std::uint64_t weight = 1;
    for (std::int32_t i = 1; i < kAnchorBlock; ++i) {
        weight *= kMultiplier;
    }
    return weight;
}

std::uint64_t slotOf(std::uint64_t hash, std::uint64_t mask) {
    return (hash ^ (hash >> 29)) & mask;
}

void addBlocks(std::span<const std::uint8_t> oldBytes, BlockTable& table) {
    const std::size_t blocks = oldBytes.size() / kAnchorBlock;
    const std::size_t slots = std::bit_ceil(blocks * 2 + 2);
    table.hashes.assign(slots, 0);
    table.positions.assign(slots, 0);
    table.mask = slots - 1;
    table.present.assign(slots * kPresentBitsPerSlot / 64 + 1, 0);
    table.presentMask = slots * kPresentBitsPerSlot - 1;
    for (std::size_t block = 0; block < blocks; ++block) {
        const std::uint8_t* bytes = oldBytes.data() + block * kAnchorBlock;
        const std::uint64_t hash = hashBlock(bytes);
        walkedInputBytes(kAnchorBlock);
        const std::uint64_t bit = presentBit(hash, table.presentMask);
        table.present[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (int probe = 0; probe < kProbes; ++probe) {
            const std::uint64_t slot = (slotOf(hash, table.mask) + probe) & table.mask;
            if (table.positions[slot] == 0) {
                table.hashes[slot] = tag;
                table.positions[slot] = static_cast<std::int32_t>(block * kAnchorBlock) + 1;
                break;
            }
            // The same block again (runs of padding): the first one serves.
            if (table.hashes[slot] == tag &&
                std::memcmp(oldBytes.data() + table.positions[slot] - 1, bytes, kAnchorBlock) ==
                    0) {
                break;
            }
        }
    }
}

// The old position of a block equal to new[at, +kAnchorBlock), or -1.
std::int32_t lookUp(const BlockTable& table, std::span<const std::uint8_t> oldBytes,
                    const std::uint8_t* block, std::uint64_t hash) {
    const std::uint64_t bit = presentBit(hash, table.presentMask);
    if ((table.present[bit >> 6] >> (bit & 63) & 1) == 0) {
        return -1;
    }
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (int probe = 0; probe < kProbes; ++probe) {
        const std::uint64_t slot = (slotOf(hash, table.mask) + probe) & table.mask;
        if (table.positions[slot] == 0) {
            return -1;
        }
        if (table.hashes[slot] == tag &&
            std::memcmp(oldBytes.data() + table.positions[slot] - 1, block, kAnchorBlock) == 0) {
            return table.positions[slot] - 1;
        }
    }
    return -1;
}

}  // namespace

std::int64_t anchoredBytes(std::span<const Anchor> anchors) {
    std::int64_t anchored = 0;
    for (const Anchor& anchor : anchors) {
        anchored += anchor.length;
    }
    return anchored;
}

std::vector<Anchor> findAnchors(std::span<const std::uint8_t> oldBytes,
                                std::span<const std::uint8_t> newBytes) {
    std::vector<Anchor> anchors;
    const auto oldSize = static_cast<std::int32_t>(oldBytes.size());
    const auto newSize = static_cast<std::int32_t>(newBytes.size());
    if (oldSize < kAnchorBlock || newSize < kAnchorBlock) {
        return anchors;
    }
    BlockTable table;
    addBlocks(oldBytes, table);
    const std::uint64_t weight = leavingWeight();
    const std::uint8_t* newData = newBytes.data();
    std::int32_t previousEnd = 0;  // no anchor reaches back before this
    std::int32_t at = 0;
    std::uint64_t hash = hashBlock(newData);
    for (;;) {
        std::int32_t found = lookUp(table, oldBytes, newData + at, hash);
        if (found >= 0 && !anchors.empty()) {
            // The same block on the previous anchor's alignment is the better
            // pick: it continues that record instead of starting one far off.
            const Anchor& previous = anchors.back();
            const std::int64_t onAlignment =
                std::int64_t{at} + previous.oldStart - previous.newStart;
            if (onAlignment >= 0 && onAlignment + kAnchorBlock <= oldSize &&
                std::memcmp(oldBytes.data() + onAlignment, newData + at, kAnchorBlock) == 0) {
                found = static_cast<std::int32_t>(onAlignment);
            }
        }
        if (found >= 0) {
            std::int32_t back = 0;
            while (at - back > previousEnd && found - back > 0 &&
                   newData[at - back - 1] == oldBytes[static_cast<std::size_t>(found - back - 1)]) {
                ++back;
            }
            const std::int32_t forward =
                kAnchorBlock +
                walkedPrefixLength(newData + at + kAnchorBlock,
                                   oldBytes.data() + found + kAnchorBlock,
                                   std::min(newSize - at, oldSize - found) - kAnchorBlock);
            anchors.push_back({at - back, found - back, back + forward});
            previousEnd = at + forward;
            at = previousEnd;
            if (at + kAnchorBlock > newSize) {
                break;
            }
            hash = hashBlock(newData + at);
            continue;
        }
        if (at + kAnchorBlock >= newSize) {
            break;
        }
        hash = (hash - newData[at] * weight) * kMultiplier + newData[at + kAnchorBlock];
        ++at;
        if ((at & 0xffff) == 0) {
            walkedInputBytes(0x10000);
        }
    }
    return anchors;
}

}  // namespace mkpayload

namespace mkpayload {

std::vector<IndexedRange> rangesLeftByAnchors(std::int32_t oldSize,
                                              std::span<const Anchor> anchors) {
    // The covered old stretches, sorted and merged.
    std::vector<std::pair<std::int32_t, std::int32_t>> covered;
    for (const Anchor& anchor : anchors) {
        covered.emplace_back(anchor.oldStart, anchor.oldStart + anchor.length);
    }
    std::sort(covered.begin(), covered.end());
    std::vector<IndexedRange> ranges;
    std::int32_t from = 0;
    for (const auto& [start, end] : covered) {
        if (start > from) {
            ranges.push_back({from, start - from, 0});
        }
        from = std::max(from, end);
    }
    if (from < oldSize) {
        ranges.push_back({from, oldSize - from, 0});
    }
    return ranges;
}

}  // namespace mkpayload
