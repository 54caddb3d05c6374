#include "tools/mkpayload/byte_cost_model.h"

#include <cmath>

namespace mkpayload {

namespace {

// How many observations of the overall frequencies a context's own counts
// are blended with: a young context mostly follows the overall figures.
constexpr double kFallbackWeight = 4.0;

// Counts are halved once a context has seen this many bytes, so that the
// model follows the stream's drift as an adaptive coder would.
constexpr std::uint32_t kCountLimit = 1u << 16;

inline double byteCost(const ByteCostModel& model, std::uint8_t byte, std::uint8_t context) {
    const double overall = (model.byteCounts[byte] + 0.5) / (model.total + 128.0);
    const double pair = model.pairCounts[std::size_t{context} << 8 | byte];
    return -std::log2((pair + kFallbackWeight * overall) /
                      (model.contextTotals[context] + kFallbackWeight));
}

}  // namespace

double costInBits(const ByteCostModel& model, std::span<const std::uint8_t> bytes,
                  std::uint8_t context) {
    double bits = 0;
    for (const std::uint8_t byte : bytes) {
        bits += byteCost(model, byte, context);
        context = byte;
    }
    return bits;
}

double learnBytes(ByteCostModel& model, std::span<const std::uint8_t> bytes, std::uint8_t context) {
    double bits = 0;
    for (const std::uint8_t byte : bytes) {
        bits += byteCost(model, byte, context);
        std::uint32_t* row = model.pairCounts.data() + (std::size_t{context} << 8);
        if (model.contextTotals[context] >= kCountLimit) {
            std::uint32_t halved = 0;
            for (std::size_t i = 0; i < 256; ++i) {
                row[i] /= 2;
                halved += row[i];
            }
            model.contextTotals[context] = halved;
        }
        ++row[byte];
        ++model.contextTotals[context];
        ++model.byteCounts[byte];
        ++model.total;
        context = byte;
    }
    return bits;
}

}  // namespace mkpayload
