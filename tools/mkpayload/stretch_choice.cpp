/*
 * Merges two priced record sets by walking both in new-file order. Between each pair of records
 * that start at the same new position, it copies the records of whichever set costs fewer bits and
 * adds those bits to the total.
 */
#include "tools/mkpayload/stretch_choice.h"

#include <numeric>

namespace mkpayload {

namespace {

double sumOf(std::span<const double> bits) {
    return std::accumulate(bits.begin(), bits.end(), 0.0);
}

}  // namespace

double takeCheaperStretches(const PricedPlans& first, const PricedPlans& second,
                            RecordPlans& taken) {
    taken.clear();
    const std::span<const RecordPlan> a = first.plans;
    const std::span<const RecordPlan> b = second.plans;
    const std::span<const double> aBits = first.recordBits;
    const std::span<const double> bBits = second.recordBits;
    // Stretches can only be swapped if both sets begin at a shared start, so an empty set or
    // differing first starts fall back to comparing whole sums.
    if (a.empty() || b.empty() || a.front().newStart != b.front().newStart) {
        const bool firstCheaper = sumOf(aBits) <= sumOf(bBits);
        taken.assign(firstCheaper ? a.begin() : b.begin(), firstCheaper ? a.end() : b.end());
        return firstCheaper ? sumOf(aBits) : sumOf(bBits);
    }
    double total = 0;
    // The stretch under way starts at a[aFrom] and b[bFrom], which start
    // together; it ends where a[i] and b[j] start together again.
    std::size_t aFrom = 0;
    std::size_t bFrom = 0;
    auto takeStretch = [&](std::size_t i, std::size_t j) {
        const double aStretch = sumOf(aBits.subspan(aFrom, i - aFrom));
        const double bStretch = sumOf(bBits.subspan(bFrom, j - bFrom));
        if (aStretch <= bStretch) {
            taken.insert(taken.end(), a.begin() + aFrom, a.begin() + i);
            total += aStretch;
        } else {
            taken.insert(taken.end(), b.begin() + bFrom, b.begin() + j);
            total += bStretch;
        }
        aFrom = i;
        bFrom = j;
    };
    std::size_t i = 1;
    std::size_t j = 1;
    // Each step advances whichever side starts earlier. For example, a starting at 0,10,30 and b
    // at 0,20,30 gives i=2 and j=2 at 30, so takeStretch compares a's records at 0,10 with b's at
    // 0,20.
    while (i < a.size() && j < b.size()) {
        if (a[i].newStart < b[j].newStart) {
            ++i;
        } else if (b[j].newStart < a[i].newStart) {
            ++j;
        } else {
            takeStretch(i++, j++);
        }
    }
    // The final stretch runs from the last shared start to both ends.
    takeStretch(a.size(), b.size());
    return total;
}

}  // namespace mkpayload
