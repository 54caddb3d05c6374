/*
 * Rebuilds the new file from already decoded streams, one 12-byte control record at a time: a data
 * length, an extra length and an old-file seek, each a 32-bit field. Data bytes are added bytewise
 * to the old file's bytes at the running old position, extra bytes are copied as they are, and the
 * seek then moves the old position. The walk stops once the output reaches `newsize` and gives
 * nothing at the first broken rule. `used` records which streams gave at least one byte.
 */
#include "fuzz/reference_walk.h"

#include "fuzz/harness_support.h"

std::optional<std::vector<std::uint8_t>> referenceWalk(const ReferenceStreams& streams,
                                                       std::int32_t newsize,
                                                       std::span<const std::uint8_t> oldFile,
                                                       StreamsUsed& used) {
    // Reset first, so flags from an earlier call never carry over.
    used = StreamsUsed{};
    if (newsize < 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    std::size_t controlAt = 0;
    std::size_t dataAt = 0;
    std::size_t extraAt = 0;
    std::int64_t oldPosition = 0;
    const auto oldLength = static_cast<std::int64_t>(oldFile.size());
    // With `newsize` 0 no record is read, so the result is empty and `used.control` stays false.
    while (static_cast<std::int64_t>(out.size()) < newsize) {
        used.control = true;
        // `controlAt` only grows by 12 after this check passes, so the subtraction cannot wrap.
        if (streams.control.size() - controlAt < 12) {
            return std::nullopt;
        }
        const std::int64_t datalen = fieldAt(streams.control, controlAt);
        const std::int64_t extralen = fieldAt(streams.control, controlAt + 4);
        const std::int64_t oldseek = fieldAt(streams.control, controlAt + 8);
        controlAt += 12;

        if (datalen < 0 || static_cast<std::int64_t>(out.size()) + datalen > newsize) {
            return std::nullopt;
        }
        // A zero-length run takes nothing, so it does not mark its stream as used.
        used.data = used.data || datalen > 0;
        if (static_cast<std::int64_t>(streams.data.size() - dataAt) < datalen) {
            return std::nullopt;
        }
        for (std::int64_t i = 0; i < datalen; ++i) {
            std::uint8_t byte = streams.data[dataAt++];
            const std::int64_t old = oldPosition + i;
            // Only positions inside the old file add a byte: with `oldPosition` -3 and `datalen`
            // 5, only i = 3 and 4 add old bytes.
            if (old >= 0 && old < oldLength) {
                byte = static_cast<std::uint8_t>(byte + oldFile[static_cast<std::size_t>(old)]);
            }
            out.push_back(byte);
        }
        oldPosition += datalen;

        if (extralen < 0 || static_cast<std::int64_t>(out.size()) + extralen > newsize) {
            return std::nullopt;
        }
        used.extra = used.extra || extralen > 0;
        if (static_cast<std::int64_t>(streams.extra.size() - extraAt) < extralen) {
            return std::nullopt;
        }
        for (std::int64_t i = 0; i < extralen; ++i) {
            out.push_back(streams.extra[extraAt++]);
        }
        // The seek may be negative; 64-bit positions keep the sums from overflowing.
        oldPosition += oldseek;
    }
    return out;
}
