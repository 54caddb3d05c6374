#pragma once

#include <cstdint>
#include <vector>

namespace mkpayload {

// One control record as the payload stores it: add `dataLength` bytes to old
// bytes, copy `extraLength` bytes unchanged, then move the old position by
// `oldSeek`.
struct ControlRecord {
    std::int32_t dataLength;
    std::int32_t extraLength;
    std::int32_t oldSeek;
};

// Where one record takes its bytes from: the data run pairs new[newStart...]
// with old[oldStart...] for dataLength bytes, the extra run of extraLength
// bytes follows it in the new file. A record's oldSeek is where the next one
// starts in the old file, so plans can be cut, joined and dropped freely.
struct RecordPlan {
    std::int32_t newStart;
    std::int32_t oldStart;
    std::int32_t dataLength;
    std::int32_t extraLength;
};

using RecordPlans = std::vector<RecordPlan>;

}  // namespace mkpayload
