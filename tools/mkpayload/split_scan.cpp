#include "tools/mkpayload/split_scan.h"

#include "tools/mkpayload/difference_scan.h"
#include "tools/mkpayload/paired_work.h"

namespace mkpayload {

void scanInParts(std::span<const std::uint8_t> oldBytes, std::span<const std::uint8_t> newBytes,
                 const MatchSources& sources, std::int32_t switchMargin, ProgressMeter* meter,
                 ScanMemos* record, const ScanMemos* recall, RecordPlans& plans) {
    auto recordFor = [&](int part) { return record != nullptr ? &record->parts[part] : nullptr; };
    auto recallFor = [&](int part) { return recall != nullptr ? &recall->parts[part] : nullptr; };
    const auto newSize = static_cast<std::int32_t>(newBytes.size());
    if (newSize < kSplitThreshold) {
        scanDifference(oldBytes, newBytes, {0, newSize, switchMargin, recordFor(0), recallFor(0)},
                       sources, meter, plans);
        return;
    }
    const ScanPart first{0, newSize / 2, switchMargin, recordFor(0), recallFor(0)};
    const ScanPart second{newSize / 2, newSize, switchMargin, recordFor(1), recallFor(1)};
    RecordPlans secondPlans;
    // The second half runs on the helper thread; only the first shows progress.
    auto scanFirst = [&] { scanDifference(oldBytes, newBytes, first, sources, meter, plans); };
    auto scanSecond = [&] {
        scanDifference(oldBytes, newBytes, second, sources, nullptr, secondPlans);
    };
    runBoth(scanSecond, scanFirst);
    // Each record's seek leads to where the next one starts, so the second
    // half's records simply follow the first's.
    plans.insert(plans.end(), secondPlans.begin(), secondPlans.end());
}

}  // namespace mkpayload
