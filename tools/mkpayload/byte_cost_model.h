#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace mkpayload {

// An estimate of what bytes cost once a stream is compressed: an adaptive
// order-1 model (each byte predicted from the one before it, falling back on
// the bytes' overall frequencies while a context is young) that learns from
// the bytes already committed to its stream. bzip2 sees longer contexts than
// one byte, so the figures are pessimistic, but alike for every stream, which
// is what weighing one choice against another needs.
struct ByteCostModel {
    std::vector<std::uint32_t> pairCounts = std::vector<std::uint32_t>(256 * 256);
    std::array<std::uint32_t, 256> contextTotals{};
    std::array<std::uint32_t, 256> byteCounts{};
    std::uint32_t total = 0;
};

// Bits that `bytes` would take, the first one following `context`. Stops
// counting once the sum exceeds `limit` (and returns that partial sum), which
// is all a comparison with a known cost needs.
double costInBits(const ByteCostModel& model, std::span<const std::uint8_t> bytes,
                  std::uint8_t context, double limit = std::numeric_limits<double>::infinity());

// Counts `bytes` into the model, one after the other; returns what they cost
// as the model learned them.
double learnBytes(ByteCostModel& model, std::span<const std::uint8_t> bytes, std::uint8_t context);

// learnBytes for `count` copies of `byte`, without them having to exist.
double learnRepeats(ByteCostModel& model, std::uint8_t byte, std::size_t count,
                    std::uint8_t context);

}  // namespace mkpayload
