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

// The three compressed streams of the plans, each produced piece by piece
// and fed to its compressor as it comes, by a call of its own, so that the
// three can be spread over two threads.
struct CompressedPayload {
    CompressedStream control;
    CompressedStream data;
    CompressedStream extra;
};

// New minus old bytes over each plan's data run. Through `relay`, a thread
// that has done its own work may encode some of the stream's blocks.
MakeStatus compressDataStream(std::span<const std::uint8_t> oldBytes,
                              std::span<const std::uint8_t> newBytes,
                              std::span<const RecordPlan> plans, CompressedStream& data,
                              BlockRelay* relay = nullptr);
// The new file's bytes of each plan's extra run; `relay` as above.
MakeStatus compressExtraStream(std::span<const std::uint8_t> newBytes,
                               std::span<const RecordPlan> plans, CompressedStream& extra,
                               BlockRelay* relay = nullptr);
MakeStatus compressControlStream(std::span<const RecordPlan> plans, CompressedStream& control);

}  // namespace mkpayload
