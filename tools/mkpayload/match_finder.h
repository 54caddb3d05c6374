#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

// The suffix searches of one scan, in position order, so that the scan of
// the same part with the other switch margin can take an answer instead of
// searching again where it asks the same question: the same position with
// the same preferred old position has the same longest match.
struct SearchMemo {
    struct Entry {
        std::int32_t at;
        std::int32_t offset;  // preferred old position minus `at`
        std::int32_t oldPosition;
        std::int32_t length;
    };
    std::vector<Entry> entries;
    std::size_t limit = 0;  // entries kept at most, a bound on its memory
};

// One scan's walk through the sources; positions only ever grow.
struct MatchFinder {
    const MatchSources* sources = nullptr;
    std::size_t nextAnchor = 0;          // no earlier anchor reaches the positions still to come
    SearchMemo* record = nullptr;        // this scan's searches go here, if set
    const SearchMemo* recall = nullptr;  // an earlier scan's searches, if set
    std::size_t recallCursor = 0;        // no earlier entry of `recall` is asked for again
};

// The longest exact match found for new[at...] (`newBytes` ends where the
// scan's part ends), preferring old positions near `preferred`: the search's,
// or the anchor's over `at` where the index leaves the anchor's old bytes
// out. Where the gate rules out a match of kGateLength bytes no search is
// made, and shorter matches there go unreported.
SuffixMatch findMatchAt(MatchFinder& finder, std::span<const std::uint8_t> newBytes,
                        std::int32_t at, std::int64_t preferred);

}  // namespace mkpayload
