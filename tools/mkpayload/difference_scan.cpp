#include "tools/mkpayload/difference_scan.h"

#include <algorithm>
#include <bit>

#include "tools/mkpayload/common_prefix.h"
#include "tools/mkpayload/input_file.h"

namespace mkpayload {

namespace {

// While the previous exact match still reaches this far ahead, its shifted
// remainder stands in for a fresh search: the longest match a few bytes on is
// almost always that remainder, and searching again for it at every byte of
// a long match is what makes a plain scan slow.
constexpr std::int32_t kReuseLength = 32;

// A run of this many bytes on which the current alignment agrees is taken as
// the alignment continuing, without a search; so is such a run that resumes
// within kResumeWindow bytes of a disagreement (a changed byte inside a
// matching region). A better match that starts there would have to beat the
// alignment by the switch margin anyway, which a run this close to it rarely
// allows.
constexpr std::int32_t kTrustedRun = 8;
constexpr std::int32_t kResumeWindow = 8;

// Where the best match found is shorter than this, nothing worth a record
// starts here, and the search moves on kShortMatchStep bytes: any match long
// enough to beat the margin is still met a few bytes into it, and the
// backward extension recovers the bytes stepped over.
constexpr std::int32_t kShortMatch = 8;
constexpr std::int32_t kShortMatchStep = 4;

// How far into the forward extension the backward one is still weighed.
constexpr std::int32_t kBackwardOverlap = 4096;

struct Files {
    std::span<const std::uint8_t> oldBytes;
    std::span<const std::uint8_t> newBytes;  // up to the part's end
    std::int32_t oldSize;
    std::int32_t newSize;  // the part's end
};

// True when new[newPosition] equals the old byte that the alignment `offset`
// (old position minus new position) pairs with it.
inline bool agreesAtOffset(const Files& files, std::int32_t newPosition, std::int64_t offset) {
    const std::int64_t oldPosition = newPosition + offset;
    return oldPosition >= 0 && oldPosition < files.oldSize &&
           files.oldBytes[oldPosition] == files.newBytes[newPosition];
}

// How many new bytes in [from, to) the alignment `offset` pairs with equal old
// bytes (those it pairs with nothing do not agree).
std::int32_t agreeingBytes(const Files& files, std::int32_t from, std::int32_t to,
                           std::int64_t offset) {
    const std::int64_t first = std::max<std::int64_t>(from, -offset);
    const std::int64_t end = std::min<std::int64_t>(to, files.oldSize - offset);
    std::int64_t equal = 0;
    // A long match (an anchor's) is counted a window at a time.
    for (std::int64_t at = first; at < end;) {
        const std::int64_t piece = std::min(end - at, kResidentWindow / 2);
        equal += equalBytes(files.newBytes.data() + at, files.oldBytes.data() + at + offset, piece);
        walkedInputBytes(2 * piece);
        at += piece;
    }
    return static_cast<std::int32_t>(equal);
}

// How far the previous match's alignment is worth carrying into the gap
// [lastScan, scan): the longest stretch in which more than half the bytes agree
// (best surplus of agreeing over disagreeing bytes).
std::int32_t extendForward(const Files& files, std::int32_t lastScan, std::int32_t lastPos,
                           std::int32_t scan) {
    std::int64_t agreeing = 0;
    std::int64_t bestScore = 0;
    std::int32_t best = 0;
    const std::int32_t limit = std::min(scan - lastScan, files.oldSize - lastPos);
    const std::uint8_t* oldAt = files.oldBytes.data() + lastPos;
    const std::uint8_t* newAt = files.newBytes.data() + lastScan;
    for (std::int32_t i = 0; i < limit;) {
        if (oldAt[i] == newAt[i]) {
            // Every agreeing byte raises the score, so a run of them moves the
            // best end to the run's end: skip it a word at a time.
            const std::int32_t run = walkedPrefixLength(oldAt + i, newAt + i, limit - i);
            agreeing += run;
            i += run;
        } else {
            ++i;
        }
        if (agreeing * 2 - i > bestScore * 2 - best) {
            bestScore = agreeing;
            best = i;
        }
    }
    return best;
}

// The same measure backwards from the new match at (scan, matchPos).
std::int32_t extendBackward(const Files& files, std::int32_t lastScan, std::int32_t scan,
                            std::int32_t matchPos) {
    std::int64_t agreeing = 0;
    std::int64_t bestScore = 0;
    std::int32_t best = 0;
    for (std::int32_t i = 1; scan - i >= lastScan && matchPos - i >= 0; ++i) {
        if (files.oldBytes[matchPos - i] == files.newBytes[scan - i]) {
            ++agreeing;
        }
        if (agreeing * 2 - i > bestScore * 2 - best) {
            bestScore = agreeing;
            best = i;
        }
    }
    return best;
}

// When both extensions claim the same new bytes, splits the overlap where the
// forward alignment stops paying more than the backward one.
void resolveOverlap(const Files& files, std::int32_t lastScan, std::int32_t lastPos,
                    std::int32_t scan, std::int32_t matchPos, std::int32_t& forward,
                    std::int32_t& backward) {
    const std::int32_t overlap = (lastScan + forward) - (scan - backward);
    if (overlap <= 0) {
        return;
    }
    const std::int32_t forwardFrom = lastScan + forward - overlap;
    const std::int32_t forwardOld = lastPos + forward - overlap;
    const std::int32_t backwardFrom = scan - backward;
    const std::int32_t backwardOld = matchPos - backward;
    std::int32_t score = 0;
    std::int32_t bestScore = 0;
    std::int32_t keep = 0;
    for (std::int32_t i = 0; i < overlap; ++i) {
        if (files.newBytes[forwardFrom + i] == files.oldBytes[forwardOld + i]) {
            ++score;
        }
        if (files.newBytes[backwardFrom + i] == files.oldBytes[backwardOld + i]) {
            --score;
        }
        if (score > bestScore) {
            bestScore = score;
            keep = i + 1;
        }
    }
    forward += keep - overlap;
    backward -= keep;
}

// Looks for the current alignment continuing at `scan`: a trusted run there,
// or one that resumes within the window. Returns the run (and moves `scan` to
// it), or a match of length 0 when the alignment does not continue.
SuffixMatch continuingRun(const Files& files, std::int32_t& scan, std::int64_t offset) {
    const std::int64_t at = scan + offset;
    if (at < 0 || at >= files.oldSize) {
        return {};
    }
    const auto room =
        static_cast<std::int32_t>(std::min<std::int64_t>(files.newSize - scan, files.oldSize - at));
    const std::uint8_t* newAt = files.newBytes.data() + scan;
    const std::uint8_t* oldAt = files.oldBytes.data() + at;
    static_assert(kResumeWindow + kTrustedRun <= 16);
    // The doubling shifts below find runs of a power of two only.
    static_assert(std::has_single_bit(static_cast<std::uint32_t>(kTrustedRun)));
    // Tried at every position the scan visits, so the window is tested
    // without a branch per byte: bit s of `starts` is set where kTrustedRun
    // equal pairs begin at s (pairs past `room` count as unequal).
    std::uint32_t starts = equalByteMask16(newAt, oldAt, std::min(room, 16));
    for (std::int32_t covered = 1; covered < kTrustedRun; covered *= 2) {
        starts &= starts >> covered;
    }
    starts &= (2u << kResumeWindow) - 1;
    if (starts == 0) {
        return {};
    }
    const auto skip = static_cast<std::int32_t>(std::countr_zero(starts));
    scan += skip;
    return {static_cast<std::int32_t>(at + skip),
            walkedPrefixLength(newAt + skip, oldAt + skip, room - skip)};
}

// Where a scan of `part` starts in the old file.
std::int32_t scanStartOld(std::int32_t oldSize, ScanPart part) {
    return std::min(part.begin, oldSize);
}

// The scan touches the new file up to its position and the old file about as
// much along the alignments; reported to walkedInputBytes as it goes.
struct WalkReport {
    std::int32_t walked;  // new bytes reported so far

    void upTo(std::int32_t scan) {
        walkedInputBytes(2 * std::int64_t{scan - walked});
        walked = scan;
    }
};

// Where the scan leaves the current alignment, or sees it resume: the exact
// match found there and how many of its bytes the alignment pairs equally.
struct NextSwitch {
    SuffixMatch match;
    std::int32_t alignedScore = 0;
};

// Moves `scan` forward to the next place where an exact match beats the
// alignment `offset` by more than `switchMargin` bytes, or where the
// alignment itself resumes (match.length == alignedScore), or to the end.
NextSwitch findNextSwitch(const Files& files, MatchFinder& finder, std::int32_t& scan,
                          std::int64_t offset, std::int32_t switchMargin, WalkReport& walk,
                          ProgressMeter* meter) {
    const std::int32_t newSize = files.newSize;
    SuffixMatch match;
    std::int32_t alignedScore = 0;
    std::int32_t scored = scan;   // alignedScore counts agreement over [scan, scored)
    bool searchedBefore = false;  // `match` belongs to an earlier position
    std::int32_t step = 1;
    for (; scan < newSize; scan += step) {
        if (const SuffixMatch run = continuingRun(files, scan, offset); run.length != 0) {
            return {run, run.length};
        }
        if (searchedBefore && match.length > kReuseLength + step) {
            match = {match.oldPosition + step, match.length - step};
        } else {
            match = findMatchAt(finder, files.newBytes, scan, scan + offset);
        }
        searchedBefore = true;
        scored = std::max(scored, scan);
        if (scored < scan + match.length) {
            alignedScore += agreeingBytes(files, scored, scan + match.length, offset);
            scored = scan + match.length;
        }
        if ((match.length == alignedScore && match.length != 0) ||
            match.length > alignedScore + switchMargin) {
            return {match, alignedScore};
        }
        step = std::min(match.length < kShortMatch ? kShortMatchStep : 1, newSize - scan);
        for (std::int32_t i = 0; i < step && scan + i < scored; ++i) {
            alignedScore -= agreesAtOffset(files, scan + i, offset) ? 1 : 0;
        }
        if ((scan & 0xffff) < step) {
            walk.upTo(scan);
            if (meter != nullptr) {
                reportProgress(*meter, scan, newSize);
            }
        }
    }
    return {match, alignedScore};
}

}  // namespace

// bsdiff's scan: from each switch of alignment to the next, one record that
// carries the previous alignment forward as far as it pays (the data run),
// then the bytes no alignment covers (the extra run), then a seek to the
// next alignment, extended backward as far as it pays.
void scanDifference(std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes,
                    ScanPart part, const MatchSources& sources, ProgressMeter* meter,
                    RecordPlans& plans) {
    const Files files{oldBytes, newBytes.first(static_cast<std::size_t>(part.end)),
                      static_cast<std::int32_t>(oldBytes.size()), part.end};
    const std::int32_t newSize = files.newSize;
    MatchFinder finder{&sources, 0, part.record, part.recall, 0};
    std::int32_t scan = part.begin;
    std::int32_t lastScan = part.begin;
    std::int32_t lastPos = scanStartOld(files.oldSize, part);
    std::int64_t lastOffset = std::int64_t{lastPos} - lastScan;  // old minus new position
    SuffixMatch match;
    WalkReport walk{part.begin};
    while (scan < newSize) {
        scan += match.length;
        walk.upTo(scan);
        const NextSwitch next =
            findNextSwitch(files, finder, scan, lastOffset, part.switchMargin, walk, meter);
        match = next.match;
        if (match.length == next.alignedScore && scan < newSize) {
            continue;  // the match only continues the current alignment
        }

        std::int32_t forward = extendForward(files, lastScan, lastPos, scan);
        std::int32_t backward = 0;
        if (scan < newSize) {
            // Where the forward extension already reaches, the backward one
            // may only take over a little: searching it further back than
            // that costs a pass over the whole aligned stretch per record.
            const std::int32_t backwardFloor =
                std::max(lastScan, lastScan + forward - kBackwardOverlap);
            backward = extendBackward(files, backwardFloor, scan, match.oldPosition);
            resolveOverlap(files, lastScan, lastPos, scan, match.oldPosition, forward, backward);
        }
        const std::int32_t nextOld =
            scan < newSize ? match.oldPosition - backward : lastPos + forward;
        plans.push_back({lastScan, lastPos, forward, (scan - backward) - (lastScan + forward)});

        lastScan = scan - backward;
        lastPos = nextOld;
        lastOffset = std::int64_t{match.oldPosition} - scan;
        if (meter != nullptr) {
            reportProgress(*meter, scan, newSize);
        }
    }
}

}  // namespace mkpayload
