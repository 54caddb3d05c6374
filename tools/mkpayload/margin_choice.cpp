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

}  // namespace

void scanWithCheaperMargin(std::span<const std::uint8_t> oldBytes,
                           std::span<const std::uint8_t> newBytes, const MatchSources& sources,
                           ProgressMeter& meter, RecordPlans& plans) {
    Candidate eager;
    Candidate cautious;
    auto scanEager = [&] {
        scanInParts(oldBytes, newBytes, sources, kEagerSwitchMargin, nullptr, eager.plans);
    };
    auto scanCautious = [&] {
        scanInParts(oldBytes, newBytes, sources, kCautiousSwitchMargin, &meter, cautious.plans);
    };
    auto selectEager = [&] { eager.bits = selectRecords(oldBytes, newBytes, eager.plans); };
    auto selectCautious = [&] {
        cautious.bits = selectRecords(oldBytes, newBytes, cautious.plans);
    };
    if (static_cast<std::int64_t>(newBytes.size()) < kSplitThreshold) {
        auto eagerWhole = [&] {
            scanEager();
            selectEager();
        };
        auto cautiousWhole = [&] {
            scanCautious();
            selectCautious();
        };
        runBoth(eagerWhole, cautiousWhole);
    } else {
        // Each scan is split over the two threads; the selections, one pass
        // each, then run side by side.
        scanCautious();
        scanEager();
        runBoth(selectEager, selectCautious);
    }
    plans = std::move(eager.bits < cautious.bits ? eager.plans : cautious.plans);
}

}  // namespace mkpayload
