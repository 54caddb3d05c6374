#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace mkpayload {

// The logarithm of a context's weight before the context has seen a byte.
std::array<float, 256> youngContextBits();

// An estimate of what bytes cost once a stream is compressed: an adaptive
// order-1 model (each byte predicted from the one before it, falling back on
// the bytes' overall frequencies while a context is young) that learns from
// the bytes already committed to its stream. bzip2 sees longer contexts than
// one byte, so the figures are pessimistic, but alike for every stream, which
// is what weighing one choice against another needs.
//
// A model may also remember which byte last followed each three bytes (see
// startPredicting): bzip2's sort sets a stretch that repeats one already in
// its stream beside the first, and writes it for a fraction of what one
// byte of context charges. That decides whether a short match pays for its
// record: as extra bytes, its bytes often repeat extra bytes already kept
// (program code, whose common sequences recur).
struct ByteCostModel {
    std::vector<std::uint32_t> pairCounts = std::vector<std::uint32_t>(256 * 256);
    std::array<std::uint32_t, 256> contextTotals{};
    std::array<std::uint32_t, 256> byteCounts{};
    std::uint32_t total = 0;
    // The logarithm of each context's weight, kept as its total changes:
    // pricing reads it for every byte.
    std::array<float, 256> contextBits = youngContextBits();
    // Per slot (three bytes, hashed): kFollowed | the byte that last followed
    // them, or 0 before any did. Empty when the model does not predict.
    std::vector<std::uint16_t> followers;
    int followerShift = 32;  // the hash keeps 32 - followerShift bits
};

inline constexpr std::uint16_t kFollowed = 0x100;

// Makes the model predict each byte of a plain run (not differences) from
// the three before it in the run as well: a byte that followed the same
// three the last time costs a tenth of its order-1 price, one that did not
// half a bit more. `expectedBytes`, about what the model will learn, sizes
// the table (slots are shared; a later follower replaces an earlier one).
// Learning still returns order-1 prices: summed over a whole stream, the
// credit overstates what bzip2 saves, and it ranked the two selections of
// DejaVu Sans -> Condensed the wrong way round.
void startPredicting(ByteCostModel& model, std::size_t expectedBytes);

// Bytes to price as a stream would hold them: `bytes` as they are, or, with
// `base` set, their differences from it (a data run's bytes, read from the
// two files instead of written out first).
struct PricedRun {
    const std::uint8_t* bytes = nullptr;
    const std::uint8_t* base = nullptr;
    std::size_t length = 0;

    std::uint8_t operator[](std::size_t i) const {
        return base == nullptr ? bytes[i] : static_cast<std::uint8_t>(bytes[i] - base[i]);
    }
};

inline PricedRun plainRun(std::span<const std::uint8_t> bytes) {
    return {bytes.data(), nullptr, bytes.size()};
}

// How far a pricing of a run has come, so that it can go on where it stopped
// once the run is longer or the limit higher: a record's extra run that grows
// as the records after it are dropped is priced once, not once per record.
struct PriceCursor {
    std::size_t at = 0;
    std::uint8_t context = 0;  // the byte before `at`
    double bits = 0;
};

// Prices run[cursor.at, run.length) on from the cursor, which then stands
// where it stopped: at the run's end, or after the byte that took the sum
// past `limit`. The run must start with the bytes the cursor has priced.
void continuePricing(const ByteCostModel& model, PricedRun run, PriceCursor& cursor,
                     double limit = std::numeric_limits<double>::infinity());

// Bits that `run` would take, the first byte following `context`. Stops
// counting once the sum exceeds `limit` (and returns that partial sum), which
// is all a comparison with a known cost needs.
double costInBits(const ByteCostModel& model, PricedRun run, std::uint8_t context,
                  double limit = std::numeric_limits<double>::infinity());

inline double costInBits(const ByteCostModel& model, std::span<const std::uint8_t> bytes,
                         std::uint8_t context,
                         double limit = std::numeric_limits<double>::infinity()) {
    return costInBits(model, plainRun(bytes), context, limit);
}

// Counts `run` into the model, one byte after the other; returns what the
// bytes cost on the order-1 model as it learned them.
double learnBytes(ByteCostModel& model, PricedRun run, std::uint8_t context);

inline double learnBytes(ByteCostModel& model, std::span<const std::uint8_t> bytes,
                         std::uint8_t context) {
    return learnBytes(model, plainRun(bytes), context);
}

// learnBytes for `count` copies of `byte`, without them having to exist.
double learnRepeats(ByteCostModel& model, std::uint8_t byte, std::size_t count,
                    std::uint8_t context);

}  // namespace mkpayload
