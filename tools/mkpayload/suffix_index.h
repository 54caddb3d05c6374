#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/mkpayload/huge_page_array.h"
#include "tools/mkpayload/make_status.h"

namespace mkpayload {

// Sorted suffixes of the old file, for finding where a piece of the new file
// occurs in it. A large file may be cut in two slices that are sorted at the
// same time on two threads, which halves the sort's wall time; a search then
// looks in both slices. A slice's suffixes end at the slice's end, which only
// shortens the few matches that cross the cut (the scan's extensions continue
// them anyway).
struct SuffixSlice {
    std::int32_t start = 0;  // in the text, and in `order`
    std::int32_t length = 0;
    // Where the slice's suffixes that begin with each two-byte prefix start
    // in its part of `order` (65537 entries), so that a search begins inside
    // its prefix's range instead of the whole slice.
    std::vector<std::int32_t> buckets;
    // The first eight bytes of every kKeyStride-th suffix in sorted order, as
    // keys that compare as the suffixes do: a search narrows its bucket to
    // kKeyStride suffixes in this one array before it reads the text at
    // random.
    std::vector<std::uint64_t> keys;
};

// 64 keeps the keys at an eighth of a byte per text byte and leaves six
// probes of the text: on GCC's cc1 -> the mingw cc1 the maker took 0.75 of
// the time it took without keys, for 3.5 MB more (32 was no faster).
inline constexpr std::int32_t kKeyStride = 64;

// A stretch of the old file that a partial index covers, and where it lies
// in the index's gathered text.
struct IndexedRange {
    std::int32_t oldStart = 0;
    std::int32_t length = 0;
    std::int32_t textStart = 0;
};

struct SuffixIndex {
    std::span<const std::uint8_t> text;  // what is sorted
    HugePageArray order;                 // per slice, positions relative to the slice, sorted
    SuffixSlice slices[2];
    int sliceCount = 0;
    // How many equally long neighbours on each side of a search's result are
    // weighed against the preferred position (see buildSuffixIndex).
    std::int32_t tieWindow = 0;
    // A partial index sorts only some ranges of the old file, gathered into
    // one text; searches answer in old-file positions all the same.
    std::span<const std::uint8_t> oldBytes;
    std::vector<std::uint8_t> gathered;
    std::vector<IndexedRange> ranges;  // empty when the whole old file is indexed
};

// Below this text size one sort is fast enough that a second thread does not
// pay, and the index has one slice.
inline constexpr std::int32_t kTwoSliceThreshold = 1 << 20;

// How a text of kTwoSliceThreshold bytes or more is indexed.
enum class IndexCut {
    // Two slices: half the sort's wall time, two binary searches per search.
    // For a scan that mostly follows its alignments (related files, most of
    // the new file anchored), where the sort is most of the work.
    twoSlices,
    // One index: a sort on one thread, one binary search per search. For a
    // scan that searches at most positions (files that share little), where
    // the searches are most of the work: GCC's cc1 -> the mingw cc1 took
    // 5.8 s instead of 6.4, ipag -> ipam 1.36 instead of 1.57.
    whole,
};

struct SuffixMatch {
    std::int32_t oldPosition = 0;
    std::int32_t length = 0;
};

// Sorts the suffixes of `text` (which must outlive `index`), cut as `cut`
// says if it is that large. Searches weigh 8 equally long neighbours on each
// side of their result; a large text kept whole weighs 16, as many as the
// searches of its two slices would have together (with 8, program files'
// payloads grew: binutils ld.bfd -> mingw ld by 0.7 %).
MakeStatus buildSuffixIndex(std::span<const std::uint8_t> text, IndexCut cut, SuffixIndex& index);

// Sorts the suffixes of the given ranges of `oldBytes` only (ranges in order,
// not overlapping; `oldBytes` must outlive `index`), gathered into one text
// that is cut as buildSuffixIndex cuts it. A match found in a range is
// measured against the whole old file, so it may run on past the range's
// end.
MakeStatus buildPartialSuffixIndex(std::span<const std::uint8_t> oldBytes,
                                   std::vector<IndexedRange> ranges, IndexCut cut,
                                   SuffixIndex& index);

// The longest prefix of `pattern` that occurs in the indexed text, and where.
// Among the places that give the same length it prefers the one nearest to
// `preferredPosition`. Length 0 when nothing matches (position 0 then).
SuffixMatch findLongestMatch(const SuffixIndex& index, std::span<const std::uint8_t> pattern,
                             std::int64_t preferredPosition);

}  // namespace mkpayload
