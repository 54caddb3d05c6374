#include "tools/mkpayload/suffix_index.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstdio>

#include "tools/mkpayload/common_prefix.h"
#include "tools/mkpayload/input_file.h"
#include "tools/mkpayload/paired_work.h"

namespace mkpayload {
namespace {

constexpr std::size_t kPrefixCount = 1 << 16;

// How many equally long neighbours on each side of the search's result are
// weighed against the preferred position; a few suffice, since the preferred
// one, if it matches at all, sorts next to the pattern.
constexpr std::int32_t kTieWindow = 8;
constexpr std::int32_t kWholeTieWindow = 2 * kTieWindow;  // a large text kept whole

inline std::size_t prefixOf(const std::uint8_t* bytes) {
    return std::size_t{bytes[0]} << 8 | bytes[1];
}

// The first eight of the `length` bytes at `bytes` as a big-endian number,
// zero where they end sooner. Keys order as the suffixes or patterns they
// start: a key below another's starts a suffix below the other, and one
// above starts a suffix above it or one that the other begins.
inline std::uint64_t keyOf(const std::uint8_t* bytes, std::int32_t length) {
    std::uint64_t key = 0;
    const std::int32_t count = std::min(length, 8);
    for (std::int32_t i = 0; i < count; ++i) {
        key |= std::uint64_t{bytes[i]} << (56 - 8 * i);
    }
    return key;
}

void sampleKeys(const std::uint8_t* text, std::int32_t length, const std::int32_t* order,
                std::vector<std::uint64_t>& keys) {
    keys.resize(static_cast<std::size_t>((length + kKeyStride - 1) / kKeyStride));
    for (std::size_t sample = 0; sample < keys.size(); ++sample) {
        const std::int32_t start = order[sample * kKeyStride];
        keys[sample] = keyOf(text + start, length - start);
    }
}

// Counts the suffixes by two-byte prefix and turns the counts into starts.
// The one-byte suffix at the end sorts first among the prefix (b, 0) and is
// counted there; searches step over it.
void countBuckets(const std::uint8_t* text, std::int32_t length,
                  std::vector<std::int32_t>& buckets) {
    buckets.assign(kPrefixCount + 1, 0);
    for (std::int32_t i = 0; i + 1 < length; ++i) {
        ++buckets[prefixOf(text + i) + 1];
    }
    if (length > 0) {
        ++buckets[(std::size_t{text[length - 1]} << 8) + 1];
    }
    for (std::size_t key = 1; key <= kPrefixCount; ++key) {
        buckets[key] += buckets[key - 1];
    }
}

struct SearchView {
    const std::uint8_t* text;
    std::int32_t textLength;
    const std::int32_t* order;
    const std::uint8_t* pattern;
    std::int32_t patternLength;
    std::int32_t tieWindow;
};

inline std::int64_t distance(std::int64_t position, std::int64_t preferred) {
    return position > preferred ? position - preferred : preferred - position;
}

// True when the suffix at order[rank] begins with the pattern's first
// `length` bytes.
inline bool sharesPrefix(const SearchView& view, std::int32_t rank, std::int32_t length) {
    const std::int32_t start = view.order[rank];
    return view.textLength - start >= length &&
           commonPrefixLength(view.text + start, view.pattern, length) == length;
}

// The suffixes that share the match's length with the pattern lie next to
// each other around `rank`; picks the one nearest to `preferred`.
SuffixMatch nearestTie(const SearchView& view, std::int32_t rank, std::int32_t length,
                       std::int32_t rangeStart, std::int32_t rangeEnd, std::int64_t preferred) {
    SuffixMatch best{view.order[rank], length};
    std::int64_t bestDistance = distance(best.oldPosition, preferred);
    for (std::int32_t step = 1; step <= view.tieWindow && bestDistance != 0; ++step) {
        const std::int32_t below = rank - step;
        const std::int32_t above = rank + step;
        bool any = false;
        for (const std::int32_t candidate : {below, above}) {
            if (candidate < rangeStart || candidate >= rangeEnd ||
                !sharesPrefix(view, candidate, length)) {
                continue;
            }
            any = true;
            if (const std::int64_t d = distance(view.order[candidate], preferred);
                d < bestDistance) {
                best.oldPosition = view.order[candidate];
                bestDistance = d;
            }
        }
        if (!any) {
            break;
        }
    }
    return best;
}

// How many bytes the suffix at order[rank] shares with the pattern, given
// that it shares at least `known`.
inline std::int32_t commonWithPattern(const SearchView& view, std::int32_t rank,
                                      std::int32_t known) {
    const std::int32_t start = view.order[rank];
    const std::int32_t limit = std::min(view.textLength - start, view.patternLength);
    return known +
           commonPrefixLength(view.text + start + known, view.pattern + known, limit - known);
}

// Binary search over order[rangeStart, rangeEnd) for the insertion point of
// the pattern, which lies between `low` and `high`; the longest match is one
// of the two neighbours there. The common prefix already known for both
// bounds is skipped at each probe.
SuffixMatch searchRange(const SearchView& view, std::int32_t rangeStart, std::int32_t rangeEnd,
                        std::int32_t low, std::int32_t high, std::int32_t shared,
                        std::int64_t preferred) {
    // order[low] < pattern <= order[high]; the range's ends stand for bounds
    // that share `shared` bytes with the pattern. A bound inside the range
    // that no probe has measured shares at least `shared`, and is measured
    // at the end if it is a neighbour.
    std::int32_t lowCommon = shared;
    std::int32_t highCommon = shared;
    bool lowMeasured = low < rangeStart;
    bool highMeasured = high >= rangeEnd;
    while (high - low > 1) {
        const std::int32_t middle = low + (high - low) / 2;
        const std::int32_t start = view.order[middle];
        const std::int32_t suffixLength = view.textLength - start;
        const std::int32_t common =
            commonWithPattern(view, middle, std::min(lowCommon, highCommon));
        const bool suffixBelow =
            common < view.patternLength &&
            (common == suffixLength || view.text[start + common] < view.pattern[common]);
        if (suffixBelow) {
            low = middle;
            lowCommon = common;
            lowMeasured = true;
        } else {
            high = middle;
            highCommon = common;
            highMeasured = true;
        }
    }
    if (!lowMeasured) {
        lowCommon = commonWithPattern(view, low, shared);
    }
    if (!highMeasured) {
        highCommon = commonWithPattern(view, high, shared);
    }
    std::int32_t rank = -1;
    std::int32_t length = 0;
    if (low >= rangeStart && (high >= rangeEnd || lowCommon >= highCommon)) {
        rank = low;
        length = lowCommon;
    } else if (high < rangeEnd) {
        rank = high;
        length = highCommon;
    }
    if (rank < 0 || length == 0) {
        return {};
    }
    return nearestTie(view, rank, length, rangeStart, rangeEnd, preferred);
}

// Searches order[start, end), a bucket whose suffixes share `shared` bytes
// with the pattern, after narrowing it with the keys that fall inside it:
// the last key below the pattern's and the first above it bound the
// insertion point.
SuffixMatch searchBucket(const SearchView& view, const std::vector<std::uint64_t>& keys,
                         std::int32_t start, std::int32_t end, std::int32_t shared,
                         std::int64_t preferred) {
    const auto first = keys.begin() + (start + kKeyStride - 1) / kKeyStride;
    const auto last = keys.begin() + (end + kKeyStride - 1) / kKeyStride;
    const std::uint64_t key = keyOf(view.pattern, view.patternLength);
    const auto notBelow = std::lower_bound(first, last, key);
    const auto above = std::upper_bound(notBelow, last, key);
    const std::int32_t low =
        notBelow == first ? start - 1
                          : static_cast<std::int32_t>(notBelow - 1 - keys.begin()) * kKeyStride;
    const std::int32_t high =
        above == last ? end : static_cast<std::int32_t>(above - keys.begin()) * kKeyStride;
    return searchRange(view, start, end, low, high, shared, preferred);
}

// Searches one slice; `preferred` and the answer are relative to the
// slice's start.
SuffixMatch searchSlice(const SuffixIndex& index, const SuffixSlice& slice,
                        std::span<const std::uint8_t> pattern, std::int64_t preferred) {
    const SearchView view{.text = index.text.data() + slice.start,
                          .textLength = slice.length,
                          .order = index.order.get() + slice.start,
                          .pattern = pattern.data(),
                          .patternLength = static_cast<std::int32_t>(pattern.size()),
                          .tieWindow = index.tieWindow};
    if (view.patternLength >= 2 && view.textLength >= 2) {
        const std::size_t prefix = prefixOf(view.pattern);
        std::int32_t start = slice.buckets[prefix];
        const std::int32_t end = slice.buckets[prefix + 1];
        if (start < end && view.order[start] == view.textLength - 1) {
            ++start;  // the one-byte suffix, which lacks the second byte
        }
        if (start < end) {
            return searchBucket(view, slice.keys, start, end, 2, preferred);
        }
    }
    return searchBucket(view, slice.keys, 0, view.textLength, 0, preferred);
}

}  // namespace

MakeStatus buildSuffixIndex(std::span<const std::uint8_t> text, IndexCut cut, SuffixIndex& index) {
    const auto length = static_cast<std::int32_t>(text.size());
    index.text = text;
    if (index.ranges.empty()) {
        index.oldBytes = text;
    }
    // Left uninitialised: the sort writes every entry.
    index.order = makeHugePageArray(text.size());
    if (!index.order) {
        std::fprintf(stderr, "mkpayload: out of memory for the old file's suffixes\n");
        return kMakeOutOfMemory;
    }
    const bool large = length >= kTwoSliceThreshold;
    const std::int32_t firstLength = large && cut == IndexCut::twoSlices ? length / 2 : length;
    index.slices[0].start = 0;
    index.slices[0].length = firstLength;
    index.slices[1].start = firstLength;
    index.slices[1].length = length - firstLength;
    index.sliceCount = firstLength < length ? 2 : 1;
    index.tieWindow = large && cut == IndexCut::whole ? kWholeTieWindow : kTieWindow;

    bool sorted[2] = {true, true};
    auto sortSlice = [&](int which) {
        SuffixSlice& slice = index.slices[which];
        const std::uint8_t* sliceText = text.data() + slice.start;
        sorted[which] = slice.length == 0 ||
                        divsufsort(sliceText, index.order.get() + slice.start, slice.length) == 0;
        countBuckets(sliceText, slice.length, slice.buckets);
        if (sorted[which]) {
            sampleKeys(sliceText, slice.length, index.order.get() + slice.start, slice.keys);
        }
    };
    if (index.sliceCount == 2) {
        auto sortFirst = [&] { sortSlice(0); };
        auto sortSecond = [&] { sortSlice(1); };
        runBoth(sortSecond, sortFirst);
    } else {
        sortSlice(0);
    }
    if (!sorted[0] || !sorted[1]) {
        std::fprintf(stderr, "mkpayload: sorting the old file's suffixes failed\n");
        return kMakeSortFailed;
    }
    return kMakeSucceeded;
}

MakeStatus buildPartialSuffixIndex(std::span<const std::uint8_t> oldBytes,
                                   std::vector<IndexedRange> ranges, IndexCut cut,
                                   SuffixIndex& index) {
    index.oldBytes = oldBytes;
    std::size_t total = 0;
    for (const IndexedRange& range : ranges) {
        total += static_cast<std::size_t>(range.length);
    }
    index.gathered.clear();
    index.gathered.reserve(total);  // grown piece by piece it would overshoot
    for (IndexedRange& range : ranges) {
        range.textStart = static_cast<std::int32_t>(index.gathered.size());
        index.gathered.insert(index.gathered.end(), oldBytes.begin() + range.oldStart,
                              oldBytes.begin() + range.oldStart + range.length);
        walkedInputBytes(range.length);
    }
    index.ranges = std::move(ranges);
    return buildSuffixIndex(index.gathered, cut, index);
}

namespace {

// The range that holds gathered-text position `textPosition`.
const IndexedRange& rangeAtText(const SuffixIndex& index, std::int32_t textPosition) {
    const auto after = std::upper_bound(index.ranges.begin(), index.ranges.end(), textPosition,
                                        [](std::int32_t position, const IndexedRange& range) {
                                            return position < range.textStart;
                                        });
    return *(after - 1);
}

// Where an old-file position falls in the gathered text: inside its range,
// or at the edge of the nearest range before it.
std::int64_t textPositionOf(const SuffixIndex& index, std::int64_t oldPosition) {
    const auto after = std::upper_bound(
        index.ranges.begin(), index.ranges.end(), oldPosition,
        [](std::int64_t position, const IndexedRange& range) { return position < range.oldStart; });
    if (after == index.ranges.begin()) {
        return 0;
    }
    const IndexedRange& range = *(after - 1);
    return range.textStart + std::min<std::int64_t>(oldPosition - range.oldStart, range.length);
}

SuffixMatch searchIndex(const SuffixIndex& index, std::span<const std::uint8_t> pattern,
                        std::int64_t preferredPosition);

}  // namespace

SuffixMatch findLongestMatch(const SuffixIndex& index, std::span<const std::uint8_t> pattern,
                             std::int64_t preferredPosition) {
    if (index.ranges.empty()) {
        return searchIndex(index, pattern, preferredPosition);
    }
    SuffixMatch match = searchIndex(index, pattern, textPositionOf(index, preferredPosition));
    if (match.length == 0) {
        return match;
    }
    const IndexedRange& range = rangeAtText(index, match.oldPosition);
    match.oldPosition = range.oldStart + (match.oldPosition - range.textStart);
    const auto room = static_cast<std::int32_t>(std::min<std::size_t>(
        pattern.size(), index.oldBytes.size() - static_cast<std::size_t>(match.oldPosition)));
    match.length =
        commonPrefixLength(index.oldBytes.data() + match.oldPosition, pattern.data(), room);
    return match;
}

namespace {

SuffixMatch searchIndex(const SuffixIndex& index, std::span<const std::uint8_t> pattern,
                        std::int64_t preferredPosition) {
    SuffixMatch best;
    std::int64_t bestDistance = 0;
    for (int which = 0; which < index.sliceCount; ++which) {
        const SuffixSlice& slice = index.slices[which];
        SuffixMatch found = searchSlice(index, slice, pattern, preferredPosition - slice.start);
        found.oldPosition += slice.start;
        const std::int64_t foundDistance = distance(found.oldPosition, preferredPosition);
        if (which == 0 || found.length > best.length ||
            (found.length == best.length && foundDistance < bestDistance)) {
            best = found;
            bestDistance = foundDistance;
        }
    }
    return best;
}

}  // namespace

}  // namespace mkpayload
