#include "tools/mkpayload/margin_choice.h"

#include "tools/mkpayload/paired_work.h"
#include "tools/mkpayload/record_selection.h"
#include "tools/mkpayload/split_scan.h"

namespace mkpayload {

namespace {

struct Candidate {
    RecordPlans plans;
    double bits = 0;
};

void scanAndSelect(std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes,
                   const MatchSources& sources, std::int32_t switchMargin, ProgressMeter* meter,
                   Candidate& candidate) {
    scanInParts(oldBytes, newBytes, sources, switchMargin, meter, candidate.plans);
    candidate.bits = selectRecords(oldBytes, newBytes, candidate.plans);
}

}  // namespace

void scanWithCheaperMargin(std::span<const std::uint8_t> oldBytes,
                           std::span<const std::uint8_t> newBytes, const MatchSources& sources,
                           ProgressMeter& meter, RecordPlans& plans) {
    Candidate eager;
    Candidate cautious;
    auto scanEager = [&] {
        scanAndSelect(oldBytes, newBytes, sources, kEagerSwitchMargin, nullptr, eager);
    };
    auto scanCautious = [&] {
        scanAndSelect(oldBytes, newBytes, sources, kCautiousSwitchMargin, &meter, cautious);
    };
    if (static_cast<std::int64_t>(newBytes.size()) < kSplitThreshold) {
        runBoth(scanEager, scanCautious);
    } else {
        scanCautious();
        scanEager();
    }
    plans = std::move(eager.bits < cautious.bits ? eager.plans : cautious.plans);
}

}  // namespace mkpayload
