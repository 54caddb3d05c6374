#include "tools/mkpayload/match_finder.h"

#include <algorithm>

namespace mkpayload {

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
        fromAnchor = {anchor.oldStart + into,
                      std::min(anchor.length - into, static_cast<std::int32_t>(newBytes.size()) - at)};
    }
    const SuffixMatch searched = findLongestMatch(
        *finder.sources->index, newBytes.subspan(static_cast<std::size_t>(at)), preferred);
    // On equal length the search's pick wins: it prefers the place nearest
    // the current alignment, the anchor merely the first such block.
    return searched.length >= fromAnchor.length ? searched : fromAnchor;
}

}  // namespace mkpayload
