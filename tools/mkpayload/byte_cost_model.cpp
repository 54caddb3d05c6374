#include "tools/mkpayload/byte_cost_model.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace mkpayload {

namespace {

// How many observations of the overall frequencies a context's own counts
// are blended with: a young context mostly follows the overall figures.
constexpr double kFallbackWeight = 4.0;

// Counts are halved once a context has seen this many bytes, so that the
// model follows the stream's drift as an adaptive coder would.
constexpr std::uint32_t kCountLimit = 1u << 16;

// Within a run of one repeated byte, the bytes after this many are priced
// in one step at the last one's cost. bzip2 writes such a run as its first
// four bytes and a count, so the tail's price hardly moves; and long runs of
// equal differences are the bulk of a near-identical pair.
constexpr std::size_t kPricedRun = 4;

// log2 of a positive number to within about 0.005: the exponent plus a
// quadratic fit of the mantissa. Costs are estimates; the library's exact
// logarithm was a fifth of the run time.
inline float quickLog2(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto exponent = static_cast<float>(static_cast<int>(bits >> 23 & 0xff) - 127);
    const float mantissa = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
    return exponent + (-0.34484843f * mantissa + 2.02466578f) * mantissa - 1.67487759f;
}

inline double byteCost(const ByteCostModel& model, std::uint8_t byte, std::uint8_t context) {
    const float overall = (static_cast<float>(model.byteCounts[byte]) + 0.5f) /
                          (static_cast<float>(model.total) + 128.0f);
    const auto pair = static_cast<float>(model.pairCounts[std::size_t{context} << 8 | byte]);
    return quickLog2(static_cast<float>(model.contextTotals[context]) +
                     static_cast<float>(kFallbackWeight)) -
           quickLog2(pair + static_cast<float>(kFallbackWeight) * overall);
}

// Counts `count` more of `byte` after `context`.
void countBytes(ByteCostModel& model, std::uint8_t byte, std::uint8_t context,
                std::uint32_t count) {
    std::uint32_t* row = model.pairCounts.data() + (std::size_t{context} << 8);
    while (count != 0) {
        if (model.contextTotals[context] >= kCountLimit) {
            std::uint32_t halved = 0;
            for (std::size_t i = 0; i < 256; ++i) {
                row[i] /= 2;
                halved += row[i];
            }
            model.contextTotals[context] = halved;
        }
        const std::uint32_t step = std::min(count, kCountLimit - model.contextTotals[context]);
        row[byte] += step;
        model.contextTotals[context] += step;
        model.byteCounts[byte] += step;
        model.total += step;
        count -= step;
    }
}

// How many times run[from] repeats from `from` on.
std::size_t repeatLength(const PricedRun& run, std::size_t from) {
    const std::uint8_t byte = run[from];
    std::size_t end = from + 1;
    while (end < run.length && run[end] == byte) {
        ++end;
    }
    return end - from;
}

// Prices the run on from the cursor one byte at a time, or a repeated byte's
// long tail in one step; counts the bytes into the model too when `learn` is
// set.
template <bool learn>
void price(std::conditional_t<learn, ByteCostModel&, const ByteCostModel&> model, PricedRun run,
           PriceCursor& cursor, double limit) {
    std::size_t at = cursor.at;
    std::uint8_t context = cursor.context;
    double bits = cursor.bits;
    // A repeat that goes on past where a pricing resumes is taken up as a new
    // one; a model that is not learning prices its bytes the same either way.
    std::size_t repeatStart = at;  // the repeat of one byte that `at` lies in
    std::size_t repeatEnd = at;
    while (at < run.length && bits <= limit) {
        const std::uint8_t byte = run[at];
        if (at >= repeatEnd) {
            repeatStart = at;
            repeatEnd = at + repeatLength(run, at);
        }
        const double cost = byteCost(model, byte, context);
        if (byte == context && at - repeatStart >= kPricedRun) {
            const auto rest = static_cast<std::uint32_t>(repeatEnd - at);
            bits += cost * rest;
            if constexpr (learn) {
                countBytes(model, byte, context, rest);
            }
            at = repeatEnd;
            continue;
        }
        bits += cost;
        if constexpr (learn) {
            countBytes(model, byte, context, 1);
        }
        context = byte;
        ++at;
    }
    cursor.at = at;
    cursor.context = context;
    cursor.bits = bits;
}

}  // namespace

void continuePricing(const ByteCostModel& model, PricedRun run, PriceCursor& cursor, double limit) {
    price<false>(model, run, cursor, limit);
}

double costInBits(const ByteCostModel& model, PricedRun run, std::uint8_t context, double limit) {
    PriceCursor cursor;
    cursor.context = context;
    price<false>(model, run, cursor, limit);
    return cursor.bits;
}

double learnBytes(ByteCostModel& model, PricedRun run, std::uint8_t context) {
    PriceCursor cursor;
    cursor.context = context;
    price<true>(model, run, cursor, std::numeric_limits<double>::infinity());
    return cursor.bits;
}

double learnRepeats(ByteCostModel& model, std::uint8_t byte, std::size_t count,
                    std::uint8_t context) {
    double bits = 0;
    std::size_t done = 0;
    for (; done < count && done < kPricedRun; ++done) {
        bits += byteCost(model, byte, context);
        countBytes(model, byte, context, 1);
        context = byte;
    }
    if (done < count) {
        const auto rest = static_cast<std::uint32_t>(count - done);
        bits += byteCost(model, byte, context) * rest;
        countBytes(model, byte, context, rest);
    }
    return bits;
}

}  // namespace mkpayload
