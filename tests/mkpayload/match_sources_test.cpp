// Where the scan finds its matches: the pre-pass's anchors, the suffix index
// of only the old ranges they leave, and the gate before the search.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/support/test_files.h"
#include "tools/mkpayload/block_match.h"
#include "tools/mkpayload/margin_choice.h"
#include "tools/mkpayload/match_gate.h"
#include "tools/mkpayload/split_scan.h"
#include "tools/mkpayload/suffix_index.h"

namespace {

using mkpayload::Anchor;
using mkpayload::IndexedRange;

// Copies `length` bytes starting at `from`; nothing checks that `from + length` stays within
// `bytes`, so callers keep it inside.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t length) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
}

// The new file is old[50000, 60000), then 1000 bytes of unrelated filler, then old[10003, 13003),
// which ends the new file at 14000.
TEST(Anchors, FindMovedBlocksWhereverTheyLie) {
    const Bytes old = seededBytes(100000, 61);
    Bytes newFile = slice(old, 50000, 10000);
    const Bytes filler = seededBytes(1000, 62);
    newFile.insert(newFile.end(), filler.begin(), filler.end());
    const Bytes moved = slice(old, 10003, 3000);  // not on a block boundary in the old file
    newFile.insert(newFile.end(), moved.begin(), moved.end());

    const std::vector<Anchor> anchors = mkpayload::findAnchors(old, newFile);
    ASSERT_EQ(anchors.size(), 2U);
    // Anchors must come in new-file order and never overlap there, so each one starts at or after
    // the end of the one before.
    std::int32_t previousEnd = 0;
    for (const Anchor& anchor : anchors) {
        EXPECT_GE(anchor.newStart, previousEnd);
        EXPECT_GE(anchor.length, mkpayload::kAnchorBlock);
        EXPECT_EQ(std::memcmp(newFile.data() + anchor.newStart, old.data() + anchor.oldStart,
                              static_cast<std::size_t>(anchor.length)),
                  0);
        previousEnd = anchor.newStart + anchor.length;
    }
    // Each block is found whole: extended to where the bytes stop agreeing.
    EXPECT_EQ(anchors[0].newStart, 0);
    EXPECT_EQ(anchors[0].oldStart, 50000);
    // At least, not exactly, 10000: the extension may run past old 60000 if the filler's first
    // bytes happen to agree with the old bytes that follow.
    EXPECT_GE(anchors[0].length, 10000);
    // The second anchor may start before 11000 if the filler's last bytes agree with those before
    // old 10003. Its offset is fixed at 10003 - 11000 = -997, and it must end at 14000, the new
    // file's end.
    EXPECT_LE(anchors[1].newStart, 11000);
    EXPECT_EQ(anchors[1].oldStart - anchors[1].newStart, 10003 - 11000);
    EXPECT_EQ(anchors[1].newStart + anchors[1].length, 14000);
}

// Different seeds share nothing worth anchoring. Even two identical 100-byte files are expected to
// give no anchor.
TEST(Anchors, NoneBetweenUnrelatedFiles) {
    EXPECT_TRUE(mkpayload::findAnchors(seededBytes(50000, 63), seededBytes(50000, 64)).empty());
    EXPECT_TRUE(mkpayload::findAnchors(seededBytes(100, 65), seededBytes(100, 65)).empty());
}

// Anchors are {newStart, oldStart, length}. The old bytes they cover are [0, 300), [10000, 20000),
// [40000, 40400) and [49800, 50000), with the overlap merged. What is left is [300, 10000),
// [20000, 40000) and [40400, 49800), sorted by old position although the anchors are not.
TEST(Anchors, LeaveTheUncoveredOldRangesInOrder) {
    const std::vector<Anchor> anchors = {
        {0, 10000, 5000},     // covers old [10000, 15000)
        {5000, 14000, 6000},  // overlaps it: old [14000, 20000)
        {11000, 40000, 400},  // old [40000, 40400)
        {11400, 0, 300},      // old [0, 300), out of new-file order
        {11700, 49800, 200},  // reaches the old file's end
    };
    const std::vector<IndexedRange> ranges = mkpayload::rangesLeftByAnchors(50000, anchors);
    ASSERT_EQ(ranges.size(), 3U);
    EXPECT_EQ(ranges[0].oldStart, 300);
    EXPECT_EQ(ranges[0].length, 10000 - 300);
    EXPECT_EQ(ranges[1].oldStart, 20000);
    EXPECT_EQ(ranges[1].length, 40000 - 20000);
    EXPECT_EQ(ranges[2].oldStart, 40400);
    EXPECT_EQ(ranges[2].length, 49800 - 40400);
}

// The longest prefix of `pattern` that occurs at a start inside the ranges,
// found by trying every start: the oracle for the partial index.
std::int32_t longestInRanges(const Bytes& old, const std::vector<IndexedRange>& ranges,
                             std::span<const std::uint8_t> pattern) {
    // Tries every start inside each range, but a comparison may run past the range's end up to the
    // old file's end, as the partial index's matches do.
    std::int32_t best = 0;
    for (const IndexedRange& range : ranges) {
        for (std::int32_t start = range.oldStart; start < range.oldStart + range.length; ++start) {
            std::int32_t length = 0;
            while (static_cast<std::size_t>(length) < pattern.size() &&
                   static_cast<std::size_t>(start + length) < old.size() &&
                   old[static_cast<std::size_t>(start + length)] ==
                       pattern[static_cast<std::size_t>(length)]) {
                ++length;
            }
            best = std::max(best, length);
        }
    }
    return best;
}

// Only old starts in [1000, 3000), [9000, 9500) and [15000, 20000) are indexed. Answers must still
// be old-file positions, with lengths measured in the whole old file.
TEST(PartialIndex, AnswersInOldFilePositionsWithTrueLengths) {
    const Bytes old = seededBytes(20000, 66);
    const std::vector<IndexedRange> ranges = {{1000, 2000, 0}, {9000, 500, 0}, {15000, 5000, 0}};
    mkpayload::SuffixIndex index;
    ASSERT_EQ(
        mkpayload::buildPartialSuffixIndex(old, ranges, mkpayload::IndexCut::twoSlices, index),
        mkpayload::kMakeSucceeded);
    // Patterns from inside the ranges, across a range's end (the match runs
    // on in the old file), and from outside every range.
    for (const std::size_t from : {std::size_t{1500}, std::size_t{9400}, std::size_t{2990},
                                   std::size_t{19000}, std::size_t{5000}}) {
        // From 1500 and 19000 the pattern lies inside a range. From 2990 and 9400 it starts inside
        // and runs past the range's end. From 5000 it starts outside every range.
        const std::span<const std::uint8_t> pattern(old.data() + from, 300);
        const mkpayload::SuffixMatch match = mkpayload::findLongestMatch(index, pattern, 0);
        const std::int32_t expected = longestInRanges(old, ranges, pattern);
        // A short agreement is all that can be asked when the pattern's own place is not indexed.
        // With random bytes, an agreement of 8 or more is taken to be the pattern's own place, so
        // the index must return that place with all 300 bytes.
        EXPECT_GE(match.length, std::min(expected, 2)) << "from " << from;
        if (expected >= 8) {
            EXPECT_EQ(match.oldPosition, static_cast<std::int32_t>(from)) << "from " << from;
            EXPECT_EQ(match.length, 300) << "from " << from;
        }
        // Whatever is returned must lie inside the old file and agree byte for byte, even for the
        // pattern from outside every range.
        ASSERT_LE(static_cast<std::size_t>(match.oldPosition + match.length), old.size());
        EXPECT_EQ(std::memcmp(old.data() + match.oldPosition, pattern.data(),
                              static_cast<std::size_t>(match.length)),
                  0);
    }
}

// Only strings that start in a range are let through, including those that
// run on past its end.
TEST(MatchGate, CoversTheStringsStartingInItsRanges) {
    // The gate covers strings starting in [1000, 3000) and [40000, 50000). Every such start must
    // pass. Of the roughly 48000 other starts, fewer than half may pass.
    const Bytes text = seededBytes(60000, 69);
    const IndexedRange ranges[] = {{1000, 2000, 0}, {40000, 10000, 0}};
    mkpayload::MatchGate gate;
    mkpayload::buildMatchGate(text, ranges, gate);
    int outsideLetThrough = 0;
    for (std::size_t at = 0; at + mkpayload::kGateLength <= text.size(); ++at) {
        const bool inside = (at >= 1000 && at < 3000) || (at >= 40000 && at < 50000);
        if (inside) {
            ASSERT_TRUE(mkpayload::mayMatch(gate, text.data() + at)) << "at " << at;
        } else {
            outsideLetThrough += mkpayload::mayMatch(gate, text.data() + at) ? 1 : 0;
        }
    }
    EXPECT_LT(outsideLetThrough, 48000 / 2);
}

// With the whole text as the range, every window of the text must pass. Windows of an unrelated
// text may pass only by chance, and fewer than half of them do.
TEST(MatchGate, LetsEveryStringOfTheTextThroughAndStopsMostOthers) {
    const Bytes text = seededBytes(50000, 67);
    mkpayload::MatchGate gate;
    const IndexedRange whole[] = {{0, 50000, 0}};
    mkpayload::buildMatchGate(text, whole, gate);
    for (std::size_t at = 0; at + mkpayload::kGateLength <= text.size(); ++at) {
        ASSERT_TRUE(mkpayload::mayMatch(gate, text.data() + at)) << "at " << at;
    }
    const Bytes other = seededBytes(50000, 68);
    int letThrough = 0;
    for (std::size_t at = 0; at + mkpayload::kGateLength <= other.size(); ++at) {
        letThrough += mkpayload::mayMatch(gate, other.data() + at) ? 1 : 0;
    }
    EXPECT_LT(letThrough, 50000 / 2);
}

// A related pair: the old file with edits every few hundred bytes (changed
// bytes, insertions, deletions) and a moved block, so that both scans search
// often and mostly at the same places.
Bytes editedCopy(const Bytes& old, std::uint32_t seed) {
    // A seeded linear congruential generator; shifting out the low 8 bits drops its least random
    // bits.
    Bytes edited;
    std::uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525U + 1013904223U;
        return state >> 8;
    };
    std::size_t at = 0;
    while (at < old.size()) {
        // Copies 100 to 499 old bytes, fewer at the end. A deletion can push `at` past the old
        // size, which simply ends the loop.
        const std::size_t run = std::min<std::size_t>(old.size() - at, 100 + next() % 400);
        edited.insert(edited.end(), old.begin() + static_cast<std::ptrdiff_t>(at),
                      old.begin() + static_cast<std::ptrdiff_t>(at + run));
        at += run;
        // The three edits: insert a random byte, skip 1 to 6 old bytes, or change the last copied
        // byte by XOR with 0x5a.
        switch (next() % 3) {
            case 0:
                edited.push_back(static_cast<std::uint8_t>(next()));
                break;
            case 1:
                at += 1 + next() % 6;
                break;
            default:
                if (!edited.empty()) {
                    edited.back() ^= 0x5a;
                }
        }
    }
    // Old [1000, 5000) is inserted again at the middle, so the anchors have a moved block to find.
    const Bytes moved = slice(old, 1000, 4000);
    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(edited.size() / 2), moved.begin(),
                  moved.end());
    return edited;
}

// Compares only these four fields of each plan, in order.
bool samePlans(const mkpayload::RecordPlans& a, const mkpayload::RecordPlans& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.newStart == y.newStart && x.oldStart == y.oldStart &&
                      x.dataLength == y.dataLength && x.extraLength == y.extraLength;
           });
}

// The cautious scan fills the memo. An eager scan reading that memo must then plan exactly as an
// eager scan that does its own searches.
TEST(SearchMemo, AnswersTheSecondScanAsItsOwnSearchesWould) {
    const Bytes old = seededBytes(300000, 71);
    const Bytes newFile = editedCopy(old, 72);
    mkpayload::SuffixIndex index;
    ASSERT_EQ(mkpayload::buildSuffixIndex(old, mkpayload::IndexCut::twoSlices, index),
              mkpayload::kMakeSucceeded);
    const std::vector<Anchor> anchors = mkpayload::findAnchors(old, newFile);
    // A full index over the old file, together with the anchors, is the source of matches.
    const mkpayload::MatchSources sources{&index, nullptr, anchors};

    mkpayload::ScanMemos memos;
    // A limit of one entry per new-file position, so no search is dropped from the memo.
    for (mkpayload::SearchMemo& part : memos.parts) {
        part.limit = newFile.size();
    }
    mkpayload::RecordPlans cautious;
    mkpayload::scanInParts(old, newFile, sources, mkpayload::kCautiousSwitchMargin, nullptr, &memos,
                           nullptr, cautious);
    // Over 100 recorded searches make the comparison below cover many recalled answers.
    ASSERT_GT(memos.parts[0].entries.size(), 100U);

    mkpayload::RecordPlans searched;
    mkpayload::scanInParts(old, newFile, sources, mkpayload::kEagerSwitchMargin, nullptr, nullptr,
                           nullptr, searched);
    mkpayload::RecordPlans recalled;
    mkpayload::scanInParts(old, newFile, sources, mkpayload::kEagerSwitchMargin, nullptr, nullptr,
                           &memos, recalled);
    EXPECT_TRUE(samePlans(recalled, searched));

    // The answers are really taken from the memo: wrong ones change the scan.
    for (mkpayload::SearchMemo::Entry& entry : memos.parts[0].entries) {
        entry.oldPosition = 0;
    }
    mkpayload::RecordPlans misled;
    mkpayload::scanInParts(old, newFile, sources, mkpayload::kEagerSwitchMargin, nullptr, nullptr,
                           &memos, misled);
    EXPECT_FALSE(samePlans(misled, searched));
}

TEST(SearchMemo, KeepsNoMoreThanItsLimit) {
    const Bytes old = seededBytes(100000, 73);
    const Bytes newFile = editedCopy(old, 74);
    mkpayload::SuffixIndex index;
    ASSERT_EQ(mkpayload::buildSuffixIndex(old, mkpayload::IndexCut::twoSlices, index),
              mkpayload::kMakeSucceeded);
    const mkpayload::MatchSources sources{&index, nullptr, {}};
    mkpayload::ScanMemos memos;
    // With a limit of 10, exactly 10 entries are kept although the scan searches more often.
    memos.parts[0].limit = 10;
    mkpayload::RecordPlans plans;
    mkpayload::scanInParts(old, newFile, sources, mkpayload::kCautiousSwitchMargin, nullptr, &memos,
                           nullptr, plans);
    EXPECT_EQ(memos.parts[0].entries.size(), 10U);
    // Entries are kept in strictly increasing order of `at`, so no position is recorded twice.
    for (std::size_t i = 1; i < memos.parts[0].entries.size(); ++i) {
        EXPECT_LT(memos.parts[0].entries[i - 1].at, memos.parts[0].entries[i].at);
    }
}

}  // namespace
