#include "tools/mkpayload/record_selection.h"

#include <vector>

#include "tools/mkpayload/input_file.h"
#include "tools/mkpayload/record_emission.h"

namespace mkpayload {

namespace {

// A data run longer than this always pays for its control record: the
// evaluation is skipped, which bounds the stage's time.
constexpr std::int32_t kLongestWeighedRun = 4096;

// What one significant byte of a control field costs once compressed, and
// what a record costs regardless of its values (its zero bytes are not free).
constexpr double kBitsPerFieldByte = 12.0;
constexpr double kBitsPerRecord = 16.0;

int significantBytes(std::int32_t value) {
    const std::uint32_t magnitude =
        value < 0 ? ~static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    int count = 0;
    for (std::uint32_t rest = magnitude; rest != 0; rest >>= 8) {
        ++count;
    }
    return count;
}

// The pricing of the last kept record's extra run, as extra bytes and as
// differences against the old bytes its alignment goes on to. Dropping the
// records after it only lengthens that run and learns nothing, so both
// pricings go on from where they stopped instead of starting over.
struct GapPricing {
    std::int32_t newStart = -1;  // none kept
    PriceCursor asExtra;
    PriceCursor asDifferences;
};

struct Selection {
    std::span<const std::uint8_t> oldBytes;
    std::span<const std::uint8_t> newBytes;
    ByteCostModel differences;
    ByteCostModel extras;
    GapPricing gap;
    double learnedBits = 0;  // what the committed bytes cost as they were learned
};

std::uint8_t byteBefore(std::span<const std::uint8_t> bytes, std::int32_t at) {
    return at > 0 ? bytes[static_cast<std::size_t>(at - 1)] : 0;
}

// new[newStart, +length) minus old[oldStart, +length), as the data stream
// would hold them.
PricedRun differenceRun(const Selection& selection, std::int32_t newStart, std::int32_t oldStart,
                        std::int32_t length) {
    return {selection.newBytes.data() + newStart, selection.oldBytes.data() + oldStart,
            static_cast<std::size_t>(length)};
}

PricedRun newRun(const Selection& selection, std::int32_t start, std::int32_t length) {
    return {selection.newBytes.data() + start, nullptr, static_cast<std::size_t>(length)};
}

// Learns the differences of new[newStart, +length) against old[oldStart...].
// Equal stretches, the bulk of a near-identical pair, are found a word at a
// time and learned as runs of zeros without being written out.
void learnDifferences(Selection& selection, std::int32_t newStart, std::int32_t oldStart,
                      std::int32_t length) {
    const std::uint8_t* newRun = selection.newBytes.data() + newStart;
    const std::uint8_t* oldRun = selection.oldBytes.data() + oldStart;
    std::uint8_t context = 0;
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t equal = walkedPrefixLength(newRun + at, oldRun + at, length - at);
        if (equal != 0) {
            selection.learnedBits +=
                learnRepeats(selection.differences, 0, static_cast<std::size_t>(equal), context);
            context = 0;
            at += equal;
            continue;
        }
        // The differing stretch, up to the next pair of equal bytes.
        std::int32_t end = at + 1;
        while (end < length && newRun[end] != oldRun[end]) {
            ++end;
        }
        const PricedRun differences =
            differenceRun(selection, newStart + at, oldStart + at, end - at);
        selection.learnedBits += learnBytes(selection.differences, differences, context);
        context = differences[differences.length - 1];
        walkedInputBytes(2 * std::int64_t{end - at});
        at = end;
    }
}

void learnExtra(Selection& selection, const RecordPlan& plan) {
    const std::int32_t start = plan.newStart + plan.dataLength;
    selection.learnedBits +=
        learnBytes(selection.extras, newRun(selection, start, plan.extraLength),
                   byteBefore(selection.newBytes, start));
    walkedInputBytes(plan.extraLength);
}

// The control record `plan` would need after `previous`.
ControlRecord recordAfter(const RecordPlan& previous, const RecordPlan& plan) {
    return {plan.dataLength, plan.extraLength,
            plan.oldStart - (previous.oldStart + previous.dataLength)};
}

// What keeping `plan` as a record of its own costs beyond its extra run: its
// differences and its control record.
struct OwnCost {
    double differences;
    double control;
};

// True when carrying `previous`'s alignment on over its extra run and over
// `plan`'s data run costs less than the extra bytes plus `plan`'s own record
// and differences. On the same alignment (a link across a short gap) the
// data run's differences are the same either way.
bool absorbPays(Selection& selection, const RecordPlan& previous, const RecordPlan& plan,
                const OwnCost& own) {
    const std::int32_t gap = previous.extraLength;
    const std::int32_t oldFrom = previous.oldStart + previous.dataLength;
    if (gap > kLongestLinkGap || std::int64_t{oldFrom} + gap + plan.dataLength >
                                     static_cast<std::int64_t>(selection.oldBytes.size())) {
        return false;
    }
    const std::int32_t gapStart = previous.newStart + previous.dataLength;
    const bool sameAlignment =
        plan.oldStart - plan.newStart == previous.oldStart - previous.newStart;
    const std::int32_t carried = sameAlignment ? gap : gap + plan.dataLength;
    GapPricing& priced = selection.gap;
    // Within one extra run the priced stretches only grow; anything else
    // starts over.
    if (priced.newStart != gapStart || priced.asExtra.at > static_cast<std::size_t>(gap) ||
        priced.asDifferences.at > static_cast<std::size_t>(carried)) {
        priced.newStart = gapStart;
        priced.asExtra = {};
        priced.asExtra.context = byteBefore(selection.newBytes, gapStart);
        priced.asDifferences = {};
    }
    continuePricing(selection.extras, newRun(selection, gapStart, gap), priced.asExtra);
    const double asRecord =
        priced.asExtra.bits + own.control + (sameAlignment ? 0 : own.differences);
    continuePricing(selection.differences, differenceRun(selection, gapStart, oldFrom, carried),
                    priced.asDifferences, asRecord);
    return priced.asDifferences.bits <= asRecord;
}

// True when `plan`'s data run costs less as extra bytes than as differences
// plus its control record.
bool dropPays(Selection& selection, const RecordPlan& plan, const OwnCost& own) {
    const double asRecord = own.differences + own.control;
    return costInBits(selection.extras, newRun(selection, plan.newStart, plan.dataLength),
                      byteBefore(selection.newBytes, plan.newStart), asRecord) < asRecord;
}

}  // namespace

double controlCostInBits(const ControlRecord& record) {
    const int bytes = significantBytes(record.datalen) + significantBytes(record.extralen) +
                      significantBytes(record.oldseek);
    return kBitsPerRecord + kBitsPerFieldByte * bytes;
}

double selectRecords(std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes,
                     RecordPlans& plans, std::vector<double>* recordBits) {
    if (recordBits != nullptr) {
        recordBits->clear();
    }
    if (plans.empty()) {
        return 0;
    }
    Selection selection{oldBytes, newBytes, {}, {}, {}};
    // A short match often repeats extra bytes already kept, which bzip2
    // writes for little; the proposed extra runs are about what is kept.
    std::size_t proposedExtra = 0;
    for (const RecordPlan& plan : plans) {
        proposedExtra += static_cast<std::size_t>(plan.extraLength);
    }
    startPredicting(selection.extras, proposedExtra);
    // What had been learned when each kept record started: a record's
    // bytes are learned after its start and before the next one's.
    std::vector<double> learnedAtStart = {0};
    learnDifferences(selection, plans[0].newStart, plans[0].oldStart, plans[0].dataLength);
    std::size_t kept = 1;  // plans[0, kept) are the selected records
    for (std::size_t i = 1; i < plans.size(); ++i) {
        RecordPlan& previous = plans[kept - 1];
        const RecordPlan plan = plans[i];
        // A long run always pays for its record, so only a link (which keeps
        // its differences as they are) is weighed for it.
        const bool weighed = plan.dataLength <= kLongestWeighedRun;
        const bool sameAlignment =
            plan.oldStart - plan.newStart == previous.oldStart - previous.newStart;
        const OwnCost own{weighed ? costInBits(selection.differences,
                                               differenceRun(selection, plan.newStart,
                                                             plan.oldStart, plan.dataLength),
                                               0)
                                  : 0,
                          controlCostInBits(recordAfter(previous, plan))};
        if ((weighed || sameAlignment) && absorbPays(selection, previous, plan, own)) {
            learnDifferences(selection, previous.newStart + previous.dataLength,
                             previous.oldStart + previous.dataLength,
                             previous.extraLength + plan.dataLength);
            previous.dataLength += previous.extraLength + plan.dataLength;
            previous.extraLength = plan.extraLength;
            selection.gap.newStart = -1;  // a new extra run, and a model that learned
            continue;
        }
        if (weighed && dropPays(selection, plan, own)) {
            previous.extraLength += plan.dataLength + plan.extraLength;
            continue;
        }
        learnExtra(selection, previous);
        learnedAtStart.push_back(selection.learnedBits);
        learnDifferences(selection, plan.newStart, plan.oldStart, plan.dataLength);
        plans[kept++] = plan;
        selection.gap.newStart = -1;
    }
    plans.resize(kept);
    learnExtra(selection, plans.back());
    // Every byte of the kept records has been learned exactly once.
    learnedAtStart.push_back(selection.learnedBits);
    double bits = 0;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const double ownBits = learnedAtStart[i + 1] - learnedAtStart[i] +
                               controlCostInBits(controlRecordOf(plans, i));
        if (recordBits != nullptr) {
            recordBits->push_back(ownBits);
        }
        bits += ownBits;
    }
    return bits;
}

}  // namespace mkpayload
