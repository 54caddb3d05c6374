#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/mkpayload/suffix_index.h"

namespace mkpayload {

// A stretch of the new file that occurs unchanged in the old file.
struct Anchor {
    std::int32_t newStart;
    std::int32_t oldStart;
    std::int32_t length;
};

// Blocks of this many bytes are what the pre-pass looks for.
inline constexpr std::int32_t kAnchorBlock = 128;

// The pre-pass: finds long identical stretches cheaply, before (and mostly
// instead of) the suffix search. The old file's blocks at multiples of
// kAnchorBlock are hashed; a rolling hash over the new file meets any of them
// wherever it occurs, and each meeting is extended byte by byte in both
// directions. Anchors come in new-file order, without overlap, each at least
// kAnchorBlock long.
std::vector<Anchor> findAnchors(std::span<const std::uint8_t> oldBytes,
                                std::span<const std::uint8_t> newBytes);

// How many new bytes the anchors cover: how related the pair is, by the
// pre-pass's measure.
std::int64_t anchoredBytes(std::span<const Anchor> anchors);

}  // namespace mkpayload

namespace mkpayload {

// The stretches of the old file that no anchor pairs with the new file, in
// order and merged: what the suffix search still has to look in. The old
// bytes beside an anchor stay out too: the scan reaches them by extending
// the anchor's alignment, which is where the edits that end an anchor are
// matched, and sorting them would cost more than it finds.
std::vector<IndexedRange> rangesLeftByAnchors(std::int32_t oldSize,
                                              std::span<const Anchor> anchors);

}  // namespace mkpayload
