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

// A byte that followed the same three bytes the last time costs this share
// of its order-1 price; one after three bytes that another byte followed
// costs this much more. Measured over shares 0.05-0.5 and 0-0.75 bits, on
// program files (binutils ld.bfd -> mingw ld: 759,192 -> 747,479 bytes)
// and fonts (DejaVu Sans -> Bold: 249,648 -> 247,677).
constexpr double kPredictedShare = 0.1;
constexpr double kMispredictedBits = 0.5;
constexpr std::size_t kPredictorOrder = 3;

// The table's slots: about one per two bytes the model is expected to learn
// (as many as one per byte measured the same).
constexpr int kFewestFollowerBits = 12;
constexpr int kMostFollowerBits = 20;

// log2 of a positive number to within about 0.005: the exponent plus a
// quadratic fit of the mantissa. Costs are estimates; the library's exact
// logarithm was a fifth of the run time.
inline float quickLog2(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const auto exponent = static_cast<float>(static_cast<int>(bits >> 23 & 0xff) - 127);
    const float mantissa = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
    return exponent + (-0.34484843f * mantissa + 2.02466578f) * mantissa - 1.67487759f;
}

// The logarithm of a context's weight: its total, blended with the
// fallback's.
inline float contextBitsOf(std::uint32_t contextTotal) {
    return quickLog2(static_cast<float>(contextTotal) + static_cast<float>(kFallbackWeight));
}

inline double byteCost(const ByteCostModel& model, std::uint8_t byte, std::uint8_t context) {
    const float overall = (static_cast<float>(model.byteCounts[byte]) + 0.5f) /
                          (static_cast<float>(model.total) + 128.0f);
    const auto pair = static_cast<float>(model.pairCounts[std::size_t{context} << 8 | byte]);
    return model.contextBits[context] -
           quickLog2(pair + static_cast<float>(kFallbackWeight) * overall);
}

// Counts `count` more of `byte` after `context`.
void countBytes(ByteCostModel& model, std::uint8_t byte, std::uint8_t context,
                std::uint32_t count) {
    std::uint32_t* row = model.pairCounts.data() + (std::size_t{context} << 8);
    std::uint32_t& contextTotal = model.contextTotals[context];
    while (count != 0) {
        if (contextTotal >= kCountLimit) {
            std::uint32_t halved = 0;
            for (std::size_t i = 0; i < 256; ++i) {
                row[i] /= 2;
                halved += row[i];
            }
            contextTotal = halved;
        }
        const std::uint32_t step = std::min(count, kCountLimit - contextTotal);
        row[byte] += step;
        contextTotal += step;
        model.byteCounts[byte] += step;
        model.total += step;
        count -= step;
    }
    model.contextBits[context] = contextBitsOf(contextTotal);
}

// countBytes for one byte, inline where the context is below its limit:
// learning counts a byte at a time, and the call was a third of its cost.
inline void countByte(ByteCostModel& model, std::uint8_t byte, std::uint8_t context) {
    std::uint32_t& contextTotal = model.contextTotals[context];
    if (contextTotal >= kCountLimit) {
        countBytes(model, byte, context, 1);
        return;
    }
    ++model.pairCounts[std::size_t{context} << 8 | byte];
    ++contextTotal;
    ++model.byteCounts[byte];
    ++model.total;
    model.contextBits[context] = contextBitsOf(contextTotal);
}

inline std::size_t followerSlot(const ByteCostModel& model, std::uint8_t first, std::uint8_t second,
                                std::uint8_t third) {
    const std::uint32_t key = std::uint32_t{first} << 16 | std::uint32_t{second} << 8 | third;
    return (key * 2654435761u) >> model.followerShift;
}

// Prices the run on from the cursor one byte at a time, or a repeated byte's
// long tail in one step; counts the bytes into the model too when `learn` is
// set (and then sums order-1 prices). `Run` is a plain or a difference run,
// so that reading a byte does not ask which; `predicting` adds the
// followers of the run's own three bytes before each byte.
template <bool learn, bool predicting, typename Run>
void price(std::conditional_t<learn, ByteCostModel&, const ByteCostModel&> model, const Run& run,
           std::size_t length, PriceCursor& cursor, double limit) {
    const std::size_t resumed = cursor.at;
    std::size_t at = resumed;
    std::uint8_t context = cursor.context;
    double bits = cursor.bits;
    // How many bytes before `at` repeat its byte. A repeat that goes on past
    // where a pricing resumes is taken up as a new one; a model that is not
    // learning prices its bytes the same either way.
    std::size_t repeated = 0;
    while (at < length && bits <= limit) {
        const std::uint8_t byte = run(at);
        repeated = at != resumed && byte == context ? repeated + 1 : 0;
        double cost = byteCost(model, byte, context);
        if constexpr (predicting) {
            // A run's first bytes follow bytes that the stream does not hold
            // next to them: they are priced on one byte of context alone.
            if (at >= kPredictorOrder) {
                const std::size_t slot = followerSlot(model, run(at - 3), run(at - 2), context);
                if constexpr (learn) {
                    model.followers[slot] = kFollowed | byte;
                } else if (model.followers[slot] == (kFollowed | byte)) {
                    cost *= kPredictedShare;
                } else if (model.followers[slot] != 0) {
                    cost += kMispredictedBits;
                }
            }
        }
        if (repeated >= kPricedRun) {
            std::size_t end = at + 1;
            while (end < length && run(end) == byte) {
                ++end;
            }
            const auto rest = static_cast<std::uint32_t>(end - at);
            bits += cost * rest;
            if constexpr (learn) {
                countBytes(model, byte, context, rest);
            }
            at = end;
            continue;
        }
        bits += cost;
        if constexpr (learn) {
            countByte(model, byte, context);
        }
        context = byte;
        ++at;
    }
    cursor.at = at;
    cursor.context = context;
    cursor.bits = bits;
}

template <bool learn>
void priceRun(std::conditional_t<learn, ByteCostModel&, const ByteCostModel&> model, PricedRun run,
              PriceCursor& cursor, double limit) {
    const std::uint8_t* bytes = run.bytes;
    const auto plain = [bytes](std::size_t i) { return bytes[i]; };
    if (run.base == nullptr && !model.followers.empty()) {
        price<learn, true>(model, plain, run.length, cursor, limit);
    } else if (run.base == nullptr) {
        price<learn, false>(model, plain, run.length, cursor, limit);
    } else {
        const std::uint8_t* base = run.base;
        price<learn, false>(
            model,
            [bytes, base](std::size_t i) { return static_cast<std::uint8_t>(bytes[i] - base[i]); },
            run.length, cursor, limit);
    }
}

}  // namespace

void startPredicting(ByteCostModel& model, std::size_t expectedBytes) {
    const int bits = std::clamp(static_cast<int>(std::bit_width(expectedBytes / 2)),
                                kFewestFollowerBits, kMostFollowerBits);
    model.followers.assign(std::size_t{1} << bits, 0);
    model.followerShift = 32 - bits;
}

std::array<float, 256> youngContextBits() {
    std::array<float, 256> bits;
    bits.fill(contextBitsOf(0));
    return bits;
}

void continuePricing(const ByteCostModel& model, PricedRun run, PriceCursor& cursor, double limit) {
    priceRun<false>(model, run, cursor, limit);
}

double costInBits(const ByteCostModel& model, PricedRun run, std::uint8_t context, double limit) {
    PriceCursor cursor;
    cursor.context = context;
    priceRun<false>(model, run, cursor, limit);
    return cursor.bits;
}

double learnBytes(ByteCostModel& model, PricedRun run, std::uint8_t context) {
    PriceCursor cursor;
    cursor.context = context;
    priceRun<true>(model, run, cursor, std::numeric_limits<double>::infinity());
    return cursor.bits;
}

double learnRepeats(ByteCostModel& model, std::uint8_t byte, std::size_t count,
                    std::uint8_t context) {
    double bits = 0;
    std::size_t done = 0;
    for (; done < count && done < kPricedRun; ++done) {
        bits += byteCost(model, byte, context);
        countByte(model, byte, context);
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
