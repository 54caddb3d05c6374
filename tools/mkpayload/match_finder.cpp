#include "tools/mkpayload/match_finder.h"

#include <algorithm>

#include "tools/mkpayload/common_prefix.h"

namespace mkpayload {

namespace {

SuffixMatch searchOnce(MatchFinder& finder, std::span<const std::uint8_t> newBytes, std::int32_t at,
                       std::int64_t preferred) {
    if (finder.recall != nullptr) {
        const std::vector<SearchMemo::Entry>& entries = finder.recall->entries;
        std::size_t& cursor = finder.recallCursor;
        while (cursor < entries.size() && entries[cursor].at < at) {
            ++cursor;
        }
        if (cursor < entries.size() && entries[cursor].at == at &&
            entries[cursor].offset == preferred - at) {
            return {entries[cursor].oldPosition, entries[cursor].length};
        }
    }
    const SuffixMatch found = findLongestMatch(
        *finder.sources->index, newBytes.subspan(static_cast<std::size_t>(at)), preferred);
    // The scan's preferred position is on an alignment, so its distance
    // from `at` fits in 32 bits; one that did not would go unrecorded rather
    // than be answered for another.
    const std::int64_t offset = preferred - at;
    if (finder.record != nullptr && finder.record->entries.size() < finder.record->limit &&
        offset == static_cast<std::int32_t>(offset)) {
        finder.record->entries.push_back(
            {at, static_cast<std::int32_t>(offset), found.oldPosition, found.length});
    }
    return found;
}

}  // namespace

SuffixMatch findMatchAt(MatchFinder& finder, std::span<const std::uint8_t> newBytes,
                        std::int32_t at, std::int64_t preferred) {
    const std::span<const Anchor> anchors = finder.sources->anchors;
    while (finder.nextAnchor < anchors.size() &&
           anchors[finder.nextAnchor].newStart + anchors[finder.nextAnchor].length <= at) {
        ++finder.nextAnchor;
    }
    SuffixMatch fromAnchor;
    if (finder.nextAnchor < anchors.size() && anchors[finder.nextAnchor].newStart <= at) {
        const Anchor& anchor = anchors[finder.nextAnchor];
        const std::int32_t into = at - anchor.newStart;
        fromAnchor = {
            anchor.oldStart + into,
            std::min(anchor.length - into, static_cast<std::int32_t>(newBytes.size()) - at)};
    }
    const MatchGate* gate = finder.sources->gate;
    if (gate != nullptr && static_cast<std::int32_t>(newBytes.size()) - at >= kGateLength &&
        !mayMatch(*gate, newBytes.data() + at)) {
        // The longest match is shorter than the gate's strings; the one that
        // matters to the scan is the current alignment's own, if any.
        const std::span<const std::uint8_t> oldBytes = finder.sources->index->oldBytes;
        if (fromAnchor.length == 0 && preferred >= 0 &&
            preferred < static_cast<std::int64_t>(oldBytes.size())) {
            const auto room = static_cast<std::int32_t>(std::min<std::int64_t>(
                kGateLength - 1, static_cast<std::int64_t>(oldBytes.size()) - preferred));
            const std::int32_t agreeing =
                commonPrefixLength(newBytes.data() + at, oldBytes.data() + preferred, room);
            if (agreeing != 0) {
                return {static_cast<std::int32_t>(preferred), agreeing};
            }
        }
        return fromAnchor;
    }
    const SuffixMatch searched = searchOnce(finder, newBytes, at, preferred);
    // On equal length the search's pick wins: it prefers the place nearest
    // the current alignment, the anchor merely the first such block.
    return searched.length >= fromAnchor.length ? searched : fromAnchor;
}

}  // namespace mkpayload
