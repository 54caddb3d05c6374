#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "tools/mkpayload/difference.h"
#include "tools/mkpayload/match_finder.h"
#include "tools/mkpayload/progress_meter.h"

namespace mkpayload {

// The switch margins tried: eager and cautious.
inline constexpr std::int32_t kEagerSwitchMargin = 4;
inline constexpr std::int32_t kCautiousSwitchMargin = 8;

// Scans the new file once with each switch margin, passes each result
// through the selection stage, and keeps, between the places where both
// sets of records start a record, the records that the cost model prices
// lower. A small new file (one scan thread) gets both scans at
// the same time on two threads; a large one has each scan split over the
// two threads, then both selections at the same time. `scansDone` is called
// once no scan needs `sources` any more (before a large file's selections,
// whose memory then takes the index's place), and before returning at the
// latest.
void scanWithCheaperMargin(std::span<const std::uint8_t> oldBytes,
                           std::span<const std::uint8_t> newBytes, const MatchSources& sources,
                           ProgressMeter& meter, const std::function<void()>& scansDone,
                           RecordPlans& plans);

}  // namespace mkpayload
