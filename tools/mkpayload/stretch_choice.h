#pragma once

#include <span>
#include <vector>

#include "tools/mkpayload/difference.h"

namespace mkpayload {

// A set of records for the whole new file, with each record's estimated
// cost in bits (see selectRecords).
struct PricedPlans {
    RecordPlans plans;
    std::vector<double> recordBits;
};

// Two sets of records for the same new file part ways and meet again: where
// both have a record that starts at the same new position, what comes
// before and after may be taken from either, since every record names its
// own old position. Between such shared starts this takes the records of
// the set that costs fewer bits there (the first on a tie), and returns the
// estimated bits of what it took. Sets that do not start together are not
// mixed: the cheaper whole set is taken.
double takeCheaperStretches(const PricedPlans& first, const PricedPlans& second,
                            RecordPlans& taken);

}  // namespace mkpayload
