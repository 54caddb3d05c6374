#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// An independent model of what a payload rebuilds, kept apart from the
// engine's walk so that the fuzz targets can compare the two. It works on
// streams that are already decoded and follows the container's rules
// literally: 64-bit positions, one byte at a time, no clamping.

struct ReferenceStreams {
    std::span<const std::uint8_t> control;
    std::span<const std::uint8_t> data;
    std::span<const std::uint8_t> extra;
};

// Which streams the walk took at least one byte from: only those are ever
// decoded by the job, so only their damage can matter.
struct StreamsUsed {
    bool control = false;
    bool data = false;
    bool extra = false;
};

// The `newsize` bytes the records build from `streams` and `oldFile`, or
// nothing when the records break a rule the job enforces: a record missing or
// cut short before `newsize` is reached, a negative run length, a run past
// `newsize`, or a run longer than what is left of its stream.
std::optional<std::vector<std::uint8_t>> referenceWalk(const ReferenceStreams& streams,
                                                       std::int32_t newsize,
                                                       std::span<const std::uint8_t> oldFile,
                                                       StreamsUsed& used);
