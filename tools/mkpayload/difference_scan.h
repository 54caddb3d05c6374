#pragma once

#include <cstdint>
#include <span>

#include "tools/mkpayload/difference.h"
#include "tools/mkpayload/match_finder.h"
#include "tools/mkpayload/progress_meter.h"

namespace mkpayload {

// The stretch new[begin, end) that one scan describes, as if the new file
// ended at `end`. The scan starts from the alignment that pairs new[begin]
// with old[begin] (or the old file's end, if shorter).
struct ScanPart {
    std::int32_t begin = 0;
    std::int32_t end = 0;
    // A fresh exact match must beat the current alignment by more than this
    // many agreeing bytes before the scan leaves the alignment for it. Which
    // margin gives the cheaper payload depends on the files: a small one
    // finds the short exact matches of reworked outlines, a large one stays
    // on the approximate alignments of shifted offset tables.
    // Every caller says which (margin_choice.h names the two in use).
    std::int32_t switchMargin;
    // Searches to write down for a later scan of the same part, and an
    // earlier scan's to take answers from; either may be null.
    SearchMemo* record = nullptr;
    const SearchMemo* recall = nullptr;
};

// Walks the part of the new file and describes it as approximate matches
// against the old file: runs that mostly agree with an old region become data
// runs (their byte differences compress to almost nothing), what matches
// nowhere becomes extra runs. The records cover the part exactly; an empty
// part gives no record. Appends the records to `plans`. `meter` may be null
// (no progress shown).
void scanDifference(std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes,
                    ScanPart part, const MatchSources& sources, ProgressMeter* meter,
                    RecordPlans& plans);

}  // namespace mkpayload
