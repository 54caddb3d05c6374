#pragma once

#include <cstdint>
#include <span>

#include "tools/mkpayload/difference.h"
#include "tools/mkpayload/match_finder.h"
#include "tools/mkpayload/progress_meter.h"

namespace mkpayload {

// The switch margins tried: eager and cautious.
inline constexpr std::int32_t kEagerSwitchMargin = 4;
inline constexpr std::int32_t kCautiousSwitchMargin = 8;

// Scans the new file once with each switch margin, passes each result
// through the selection stage, and keeps the records whose payload the cost
// model prices lower. A small new file (one scan thread) gets both scans at
// the same time on two threads; a large one has each scan split over the
// two threads, then both selections at the same time.
void scanWithCheaperMargin(std::span<const std::uint8_t> oldBytes,
                           std::span<const std::uint8_t> newBytes, const MatchSources& sources,
                           ProgressMeter& meter, RecordPlans& plans);

}  // namespace mkpayload
