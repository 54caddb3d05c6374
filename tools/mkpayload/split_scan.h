#pragma once

#include <cstdint>
#include <span>

#include "tools/mkpayload/difference.h"
#include "tools/mkpayload/progress_meter.h"
#include "tools/mkpayload/suffix_index.h"

namespace mkpayload {

// Scans the new file against the indexed old file, the two halves of a large
// new file on two threads, and returns the records of both in order.
// Splitting costs at most one record and a few bytes at the seam.
void scanInParts(std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes,
                 const SuffixIndex& index, ProgressMeter& meter, RecordPlans& plans);

}  // namespace mkpayload
