#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/mkpayload/difference.h"
#include "tools/mkpayload/make_status.h"
#include "tools/mkpayload/stream_compression.h"

namespace mkpayload {

// The control record of plans[index]: its oldSeek leads to where the next plan
// starts in the old file (the last one stays put).
ControlRecord controlRecordOf(std::span<const RecordPlan> plans, std::size_t index);

// The control records as the payload stores them: 12 bytes each, three 32-bit
// little-endian two's-complement fields.
std::vector<std::uint8_t> encodeControlRecords(std::span<const ControlRecord> records);

// The three compressed streams of the plans, produced piece by piece and fed
// to the compressors as they come: the data stream (new minus old bytes) by
// one call, the extra and control streams by the other, so that the two can
// run on two threads.
struct CompressedPayload {
    CompressedStream control;
    CompressedStream data;
    CompressedStream extra;
};

MakeStatus compressDataStream(std::span<const std::uint8_t> oldBytes,
                              std::span<const std::uint8_t> newBytes,
                              std::span<const RecordPlan> plans, CompressedStream& data);
MakeStatus compressExtraAndControl(std::span<const std::uint8_t> newBytes,
                                   std::span<const RecordPlan> plans, CompressedPayload& payload);

}  // namespace mkpayload
