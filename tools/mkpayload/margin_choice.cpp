#include "tools/mkpayload/margin_choice.h"

#include "tools/mkpayload/paired_work.h"
#include "tools/mkpayload/record_selection.h"
#include "tools/mkpayload/split_scan.h"
#include "tools/mkpayload/stretch_choice.h"

namespace mkpayload {

namespace {

// The gate (match_gate.h) hides matches shorter than kGateLength; a scan
// leaves its alignment only for a match longer than its margin. A smaller
// margin than the gate allows would miss the matches the gate hides.
static_assert(kGateLength <= kEagerSwitchMargin + 1);

// At most one remembered search per this many new bytes (an entry takes
// 16): a bound on the memory that a related pair's searches stay under.
constexpr std::size_t kNewBytesPerMemoEntry = 32;

// The two scans of a pair whose anchors cover less than this share of the
// new file part ways too often for the memo to pay (a few percent of the
// searches of unrelated fonts are asked twice, against nineteen in twenty
// on ipag -> ipagp).
constexpr std::int64_t kMemoAnchorShare = 4;  // at least a quarter anchored

bool scansAgreeOften(std::span<const Anchor> anchors, std::size_t newSize) {
    return anchoredBytes(anchors) * kMemoAnchorShare >= static_cast<std::int64_t>(newSize);
}

}  // namespace

void scanWithCheaperMargin(std::span<const std::uint8_t> oldBytes,
                           std::span<const std::uint8_t> newBytes, const MatchSources& sources,
                           ProgressMeter& meter, const std::function<void()>& scansDone,
                           RecordPlans& plans) {
    PricedPlans eager;
    PricedPlans cautious;
    // `record` and `recall` are the memos of scans that run one after the
    // other: the eager scan takes the answers to the searches the cautious
    // one already made.
    auto scanEager = [&](const ScanMemos* recall) {
        scanInParts(oldBytes, newBytes, sources, kEagerSwitchMargin, nullptr, nullptr, recall,
                    eager.plans);
    };
    auto scanCautious = [&](ScanMemos* record) {
        scanInParts(oldBytes, newBytes, sources, kCautiousSwitchMargin, &meter, record, nullptr,
                    cautious.plans);
    };
    auto selectEager = [&] { selectRecords(oldBytes, newBytes, eager.plans, &eager.recordBits); };
    auto selectCautious = [&] {
        selectRecords(oldBytes, newBytes, cautious.plans, &cautious.recordBits);
    };
    if (static_cast<std::int64_t>(newBytes.size()) < kSplitThreshold) {
        auto eagerWhole = [&] {
            scanEager(nullptr);
            selectEager();
        };
        auto cautiousWhole = [&] {
            scanCautious(nullptr);
            selectCautious();
        };
        runBoth(eagerWhole, cautiousWhole);
        scansDone();
    } else {
        // Each scan is split over the two threads; the selections, one pass
        // each, then run side by side. A memo left at limit 0 keeps nothing
        // and answers nothing.
        ScanMemos memos;
        if (scansAgreeOften(sources.anchors, newBytes.size())) {
            for (SearchMemo& part : memos.parts) {
                part.limit = newBytes.size() / 2 / kNewBytesPerMemoEntry;
                part.entries.reserve(part.limit);  // pages are taken only as it fills
            }
        }
        scanCautious(&memos);
        scanEager(&memos);
        scansDone();
        runBoth(selectEager, selectCautious);
    }
    takeCheaperStretches(eager, cautious, plans);
}

}  // namespace mkpayload
