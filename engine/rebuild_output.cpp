#include "engine/rebuild_output.h"

#include <algorithm>

#include "engine/payload_header.h"

namespace {

// The old position only ever decides whether a byte lies inside the input, so
// it is kept wide and clamped: no run of corrupt seeks can overflow it.
constexpr std::int64_t kOldPositionLimit = std::int64_t{1} << 62;

bool readControlField(PatchStreamReader& control, std::int32_t& value) {
    std::uint8_t bytes[4];
    if (!control.readExactly(bytes, 4)) {
        return false;
    }
    value = readLittleEndian32(bytes);
    return true;
}

// Adds the input bytes under old positions [oldPosition, oldPosition + length)
// to the freshly decoded run at `run`, skipping positions outside the input.
void addOldBytes(std::uint8_t* run, std::int32_t length, std::span<const std::uint8_t> oldBytes,
                 std::int64_t oldPosition) {
    const std::int64_t first = std::max<std::int64_t>(oldPosition, 0);
    const std::int64_t last =
        std::min<std::int64_t>(oldPosition + length, static_cast<std::int64_t>(oldBytes.size()));
    if (first >= last) {
        return;
    }
    std::uint8_t* target = run + (first - oldPosition);
    const std::uint8_t* source = oldBytes.data() + first;
    const std::int64_t count = last - first;
    for (std::int64_t i = 0; i < count; ++i) {
        target[i] = static_cast<std::uint8_t>(target[i] + source[i]);
    }
}

}  // namespace

JobStatus rebuildOutput(PatchStreamReader& control, PatchStreamReader& data,
                        PatchStreamReader& extra, std::span<std::uint8_t> newBytes,
                        std::span<const std::uint8_t> oldBytes) {
    // The job never sizes an output beyond the signed 32-bit model.
    const auto newSize =
        static_cast<std::int32_t>(std::min<std::size_t>(newBytes.size(), kLargestContainerSize));
    std::int32_t newPosition = 0;
    std::int64_t oldPosition = 0;
    while (newPosition < newSize) {
        std::int32_t dataLength = 0;
        std::int32_t extraLength = 0;
        std::int32_t oldSeek = 0;
        if (!readControlField(control, dataLength) || !readControlField(control, extraLength) ||
            !readControlField(control, oldSeek)) {
            return kJobPatchReadFailed;
        }
        // A negative length is left to the reader, which refuses it; a run
        // past the end of the output is corrupt. Each check guards the read
        // right after it.
        if (dataLength > newSize - newPosition) {
            return kJobPatchReadFailed;
        }
        if (!data.readExactly(newBytes.data() + newPosition, dataLength)) {
            return kJobPatchReadFailed;
        }
        addOldBytes(newBytes.data() + newPosition, dataLength, oldBytes, oldPosition);
        newPosition += dataLength;
        oldPosition += dataLength;

        if (extraLength > newSize - newPosition) {
            return kJobPatchReadFailed;
        }
        if (!extra.readExactly(newBytes.data() + newPosition, extraLength)) {
            return kJobPatchReadFailed;
        }
        newPosition += extraLength;
        oldPosition = std::clamp(oldPosition + oldSeek, -kOldPositionLimit, kOldPositionLimit);
    }
    return kJobSucceeded;
}
