#pragma once

#include <cstdint>
#include <vector>

namespace mkpayload {

// One control record as the payload stores it, with the container's own field
// names: add `datalen` bytes to old bytes, copy `extralen` bytes unchanged,
// then move the old position by `oldseek`.
struct ControlRecord {
    std::int32_t datalen;
    std::int32_t extralen;
    std::int32_t oldseek;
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
