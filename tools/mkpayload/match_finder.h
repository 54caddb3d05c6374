#pragma once

#include <cstdint>
#include <span>

#include "tools/mkpayload/block_match.h"
#include "tools/mkpayload/match_gate.h"
#include "tools/mkpayload/suffix_index.h"

namespace mkpayload {

// Where the scan looks for exact matches: the pre-pass's anchors first, the
// suffix index (which may leave out the old ranges the anchors cover) for
// the rest.
struct MatchSources {
    const SuffixIndex* index = nullptr;
    const MatchGate* gate = nullptr;  // before the index; null lets all through
    std::span<const Anchor> anchors;
};

// One scan's walk through the sources; positions only ever grow.
struct MatchFinder {
    const MatchSources* sources = nullptr;
    std::size_t nextAnchor = 0;  // no earlier anchor reaches the positions still to come
};

// The longest exact match found for new[at...] (`newBytes` ends where the
// scan's part ends), preferring old positions near `preferred`: the search's,
// or the anchor's over `at` where the index leaves the anchor's old bytes
// out. Where the gate rules out a match of kGateLength bytes no search is
// made, and shorter matches there go unreported.
SuffixMatch findMatchAt(MatchFinder& finder, std::span<const std::uint8_t> newBytes,
                        std::int32_t at, std::int64_t preferred);

}  // namespace mkpayload
