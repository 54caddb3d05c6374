#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/mkpayload/byte_cost_model.h"
#include "tools/mkpayload/difference.h"

namespace mkpayload {

// Longest stretch of extra bytes between two records on the same alignment
// that a link may turn into data bytes.
inline constexpr std::int32_t kLongestLinkGap = 512;

// Estimated compressed size in bits of a control record: fields near zero,
// which most records' lengths and seeks are, compress to a few bits.
double controlCostInBits(const ControlRecord& record);

// The selection stage between the scan and the streams. The scan proposes
// records by a local rule (bsdiff's: a match extends while more than half of
// its bytes agree); this pass walks them in order and, with an estimate of
// every choice's compressed cost (control bytes, difference bytes, extra
// bytes), keeps the cheaper of:
//  - carrying the previous record's alignment on over a short extra run and
//    the record's data run: those bytes become differences against the old
//    bytes the previous record continues to, and a control record
//    disappears (a link, when both records share the alignment);
//  - dropping a record whose data run costs more as differences plus its
//    control record than as plain extra bytes: it joins the previous
//    record's extra run.
// The records still describe the new file exactly. Returns the estimated
// size in bits of the kept records' three streams, which ranks one set of
// records against another. `recordBits`, when given, gets each kept
// record's share of that sum (its differences and extra bytes as they were
// learned, and its control record), which ranks stretches of two sets.
double selectRecords(std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes,
                     RecordPlans& plans, std::vector<double>* recordBits = nullptr);

}  // namespace mkpayload
