#pragma once

#include <cstdint>
#include <span>

#include "tools/mkpayload/difference.h"
#include "tools/mkpayload/match_finder.h"
#include "tools/mkpayload/progress_meter.h"

namespace mkpayload {

// Below this new-file size a second thread does not pay for the seam, and the
// scan runs on one thread.
inline constexpr std::int32_t kSplitThreshold = 1 << 20;

// The searches of a scan's parts, for a later scan of the same parts.
struct ScanMemos {
    SearchMemo parts[2];
};

// Scans the new file against the indexed old file, the two halves of a large
// new file on two threads, and returns the records of both in order.
// Splitting costs at most one record and a few bytes at the seam. `meter`,
// `record` and `recall` may be null.
void scanInParts(std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes,
                 const MatchSources& sources, std::int32_t switchMargin, ProgressMeter* meter,
                 ScanMemos* record, const ScanMemos* recall, RecordPlans& plans);

}  // namespace mkpayload
