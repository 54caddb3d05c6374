#include "tools/mkpayload/record_emission.h"

#include <algorithm>
#include <array>

#include "engine/payload_header.h"
#include "tools/mkpayload/input_file.h"

namespace mkpayload {

namespace {

// Bytes handed to the compressor at a time: small enough to stay in cache,
// large enough that the calls cost nothing.
constexpr std::size_t kChunkSize = 1 << 16;

// One record's 12 bytes at `at`, as encodeControlRecords describes them.
void writeControlRecord(const ControlRecord& record, std::uint8_t* at) {
    writeLittleEndian32(record.datalen, at);
    writeLittleEndian32(record.extralen, at + 4);
    writeLittleEndian32(record.oldseek, at + 8);
}

}  // namespace

// The extra runs are the new file's own bytes: handed over in place.
MakeStatus compressExtraStream(std::span<const std::uint8_t> newBytes,
                               std::span<const RecordPlan> plans, CompressedStream& output,
                               BlockRelay* relay) {
    StreamCompressor compressor;
    startCompressor(compressor, relay);
    MakeStatus status = kMakeSucceeded;
    for (const RecordPlan& plan : plans) {
        if (status != kMakeSucceeded) {
            return status;
        }
        std::span<const std::uint8_t> run =
            newBytes.subspan(static_cast<std::size_t>(plan.newStart + plan.dataLength),
                             static_cast<std::size_t>(plan.extraLength));
        while (!run.empty() && status == kMakeSucceeded) {
            const std::span<const std::uint8_t> piece = run.first(std::min(run.size(), kChunkSize));
            status = appendToCompressor(compressor, piece);
            walkedInputBytes(static_cast<std::int64_t>(piece.size()));
            run = run.subspan(piece.size());
        }
    }
    // The stream's last block is sorted next, beside the other stream's: the
    // largest memory of the run. A stream rarely walks the resident window's
    // worth of input that would drop the inputs' pages, and their pages are
    // not needed for the sort, so they go now; the other stream maps back
    // what it still reads.
    dropInputPages();
    return status == kMakeSucceeded ? finishCompressor(compressor, output) : status;
}

MakeStatus compressControlStream(std::span<const RecordPlan> plans, CompressedStream& output) {
    StreamCompressor compressor;
    startCompressor(compressor);
    MakeStatus status = kMakeSucceeded;
    std::array<std::uint8_t, kChunkSize> chunk;
    std::size_t filled = 0;
    for (std::size_t i = 0; i < plans.size() && status == kMakeSucceeded; ++i) {
        writeControlRecord(controlRecordOf(plans, i), chunk.data() + filled);
        filled += 12;
        if (filled + 12 > kChunkSize) {
            status = appendToCompressor(compressor, std::span(chunk).first(filled));
            filled = 0;
        }
    }
    if (status == kMakeSucceeded) {
        status = appendToCompressor(compressor, std::span(chunk).first(filled));
    }
    return status == kMakeSucceeded ? finishCompressor(compressor, output) : status;
}

ControlRecord controlRecordOf(std::span<const RecordPlan> plans, std::size_t index) {
    const RecordPlan& plan = plans[index];
    const std::int32_t reached = plan.oldStart + plan.dataLength;
    const std::int32_t next = index + 1 < plans.size() ? plans[index + 1].oldStart : reached;
    return {plan.dataLength, plan.extraLength, next - reached};
}

std::vector<std::uint8_t> encodeControlRecords(std::span<const ControlRecord> records) {
    std::vector<std::uint8_t> bytes(records.size() * 12);
    std::uint8_t* at = bytes.data();
    for (const ControlRecord& record : records) {
        writeControlRecord(record, at);
        at += 12;
    }
    return bytes;
}

MakeStatus compressDataStream(std::span<const std::uint8_t> oldBytes,
                              std::span<const std::uint8_t> newBytes,
                              std::span<const RecordPlan> plans, CompressedStream& output,
                              BlockRelay* relay) {
    StreamCompressor compressor;
    startCompressor(compressor, relay);
    MakeStatus status = kMakeSucceeded;
    std::array<std::uint8_t, kChunkSize> chunk;
    std::size_t filled = 0;
    for (const RecordPlan& plan : plans) {
        const std::uint8_t* newRun = newBytes.data() + plan.newStart;
        const std::uint8_t* oldRun = oldBytes.data() + plan.oldStart;
        for (std::int32_t done = 0; done < plan.dataLength && status == kMakeSucceeded;) {
            const auto count = static_cast<std::int32_t>(std::min<std::size_t>(
                kChunkSize - filled, static_cast<std::size_t>(plan.dataLength - done)));
            for (std::int32_t i = 0; i < count; ++i) {
                chunk[filled + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(newRun[done + i] - oldRun[done + i]);
            }
            filled += static_cast<std::size_t>(count);
            done += count;
            walkedInputBytes(2 * std::int64_t{count});
            if (filled == kChunkSize) {
                status = appendToCompressor(compressor, chunk);
                filled = 0;
            }
        }
    }
    if (status == kMakeSucceeded) {
        status = appendToCompressor(compressor, std::span(chunk).first(filled));
    }
    dropInputPages();  // as the extra stream does, before the last block's sort
    return status == kMakeSucceeded ? finishCompressor(compressor, output) : status;
}

}  // namespace mkpayload
