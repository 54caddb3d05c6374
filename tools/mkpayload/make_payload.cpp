#include "tools/mkpayload/make_payload.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/md5.h"
#include "engine/payload_header.h"
#include "tools/mkpayload/block_match.h"
#include "tools/mkpayload/input_file.h"
#include "tools/mkpayload/margin_choice.h"
#include "tools/mkpayload/paired_work.h"
#include "tools/mkpayload/payload_file.h"
#include "tools/mkpayload/record_emission.h"
#include "tools/mkpayload/suffix_index.h"

namespace mkpayload {

namespace {

void digestOldFile(std::span<const std::uint8_t> oldBytes, std::uint8_t digest[kMd5DigestSize]) {
    Md5Context context;
    md5Init(context);
    for (std::size_t done = 0; done < oldBytes.size();) {
        const std::size_t piece =
            std::min(oldBytes.size() - done, static_cast<std::size_t>(kResidentWindow));
        md5Append(context, oldBytes.data() + done, static_cast<std::int32_t>(piece));
        walkedInputBytes(static_cast<std::int64_t>(piece));
        done += piece;
    }
    md5Finish(context, digest);
}

// An index of the whole old file costs more than the copy a partial one
// needs only while the anchors leave out less than this share of it.
constexpr std::int64_t kPartialIndexShare = 4;  // at least a quarter left out

// Where the anchors cover less than this share of the new file, the scan
// searches at most positions. The gate then pays for its pass of cache
// misses over the index's text, and a large index is kept whole: one search
// instead of two pays for its sort on one thread.
constexpr std::int64_t kMostlySearchedAnchorShare = 2;  // anchors cover under half

// Finds the anchors, then sorts the suffixes of the old file, or only of the
// ranges the anchors leave, and sets up the gate where it pays.
MakeStatus anchorAndIndex(std::span<const std::uint8_t> oldBytes,
                          std::span<const std::uint8_t> newBytes, std::vector<Anchor>& anchors,
                          SuffixIndex& index, MatchGate& gate) {
    anchors = findAnchors(oldBytes, newBytes);
    const auto oldSize = static_cast<std::int32_t>(oldBytes.size());
    std::vector<IndexedRange> ranges = rangesLeftByAnchors(oldSize, anchors);
    std::int64_t left = 0;
    for (const IndexedRange& range : ranges) {
        left += range.length;
    }
    const bool partial = (oldSize - left) * kPartialIndexShare >= oldSize;
    if (!partial) {
        ranges = {{0, oldSize, 0}};
    }
    const bool mostlySearched = anchoredBytes(anchors) * kMostlySearchedAnchorShare <
                                static_cast<std::int64_t>(newBytes.size());
    const IndexCut cut = mostlySearched ? IndexCut::whole : IndexCut::twoSlices;
    MakeStatus status = kMakeSucceeded;
    auto sort = [&] {
        status = partial ? buildPartialSuffixIndex(oldBytes, ranges, cut, index)
                         : buildSuffixIndex(oldBytes, cut, index);
    };
    if (mostlySearched) {
        // The gate is set up from the old file's ranges while the one-slice
        // sort leaves the other thread idle.
        auto setUpGate = [&] { buildMatchGate(oldBytes, ranges, gate); };
        runBoth(setUpGate, sort);
    } else {
        sort();
    }
    dropInputPages();  // the sort touched the indexed bytes in no order
    return status;
}

// The data stream on one thread and the extra stream on the other; the
// control stream, then the old file's digest, on whichever is free first,
// which then encodes blocks of the stream still being made. Which of the
// two long streams takes longer depends on the pair: the data stream of a
// near-identical pair is megabytes of mostly zeros, while related fonts
// and programs leave hundreds of kilobytes to megabytes of extra bytes.
MakeStatus compressAndDigest(std::span<const std::uint8_t> oldBytes,
                             std::span<const std::uint8_t> newBytes,
                             std::span<const RecordPlan> plans, CompressedPayload& payload,
                             std::uint8_t digest[kMd5DigestSize]) {
    MakeStatus statuses[3] = {kMakeSucceeded, kMakeSucceeded, kMakeSucceeded};
    BlockRelay relay;
    auto compressData = [&] {
        statuses[0] = compressDataStream(oldBytes, newBytes, plans, payload.data, &relay);
    };
    auto compressExtra = [&] {
        statuses[1] = compressExtraStream(newBytes, plans, payload.extra, &relay);
    };
    auto compressControl = [&] { statuses[2] = compressControlStream(plans, payload.control); };
    auto digestOld = [&] { digestOldFile(oldBytes, digest); };
    auto helpWithStreams = [&] { helpWithBlocks(relay); };
    runBothThenRest(compressData, compressExtra, compressControl, digestOld, helpWithStreams);
    for (const MakeStatus status : statuses) {
        if (status != kMakeSucceeded) {
            return status;
        }
    }
    return kMakeSucceeded;
}

// Finds the difference and compresses its streams. The suffix index is
// released as soon as the scans are done, before a large file's selections
// and before compression, which keeps the peak memory at the scan; the
// streams are made from the inputs as they are compressed.
MakeStatus differenceAndCompress(InputFile& oldFile, InputFile& newFile, ProgressMeter& meter,
                                 PayloadHeader& header, CompressedPayload& payload,
                                 std::int64_t& records) {
    RecordPlans plans;
    {
        SuffixIndex index;
        std::vector<Anchor> anchors;
        MatchGate gate;
        startPhase(meter, "sorting");
        if (const MakeStatus status =
                anchorAndIndex(oldFile.bytes(), newFile.bytes(), anchors, index, gate);
            status != kMakeSucceeded) {
            return status;
        }
        startPhase(meter, "scanning");
        const MatchSources sources{&index, &gate, anchors};
        const std::function<void()> releaseIndex = [&] {
            index = SuffixIndex{};
            gate = MatchGate{};
        };
        scanWithCheaperMargin(oldFile.bytes(), newFile.bytes(), sources, meter, releaseIndex,
                              plans);
    }
    records = static_cast<std::int64_t>(plans.size());

    startPhase(meter, "compressing");
    return compressAndDigest(oldFile.bytes(), newFile.bytes(), plans, payload, header.oldmd5);
}

}  // namespace

MakeStatus makePayload(const char* oldName, const char* newName, const char* payloadName,
                       PayloadStats& stats) {
    const auto started = std::chrono::steady_clock::now();
    if (const MakeStatus status = checkPayloadPath(payloadName, oldName, newName);
        status != kMakeSucceeded) {
        return status;
    }
    InputFile oldFile;
    InputFile newFile;
    if (const MakeStatus status = readInputFile(oldName, oldFile); status != kMakeSucceeded) {
        return status;
    }
    if (const MakeStatus status = readInputFile(newName, newFile); status != kMakeSucceeded) {
        return status;
    }

    PayloadHeader header{};
    header.oldsize = static_cast<std::int32_t>(oldFile.bytes().size());
    header.newsize = static_cast<std::int32_t>(newFile.bytes().size());

    ProgressMeter meter = makeProgressMeter(header.oldsize + std::int64_t{header.newsize});
    CompressedPayload payload;
    std::int64_t records = 0;
    const MakeStatus status =
        differenceAndCompress(oldFile, newFile, meter, header, payload, records);
    if (status != kMakeSucceeded) {
        finishProgress(meter);
        return status;
    }
    for (const InputFile* input : {&oldFile, &newFile}) {
        if (const MakeStatus changed = checkInputUnchanged(*input); changed != kMakeSucceeded) {
            finishProgress(meter);
            return changed;
        }
    }
    // The body must stay addressable with the header's signed 32-bit sizes.
    const std::size_t bodySize =
        payload.control.size() + payload.data.size() + payload.extra.size();
    if (bodySize > static_cast<std::size_t>(kLargestContainerSize) - kPayloadHeaderSize) {
        finishProgress(meter);
        std::fprintf(stderr, "mkpayload: the payload would exceed 2^31 bytes\n");
        return kMakePayloadTooLarge;
    }
    header.ctrlsize = static_cast<std::int32_t>(payload.control.size());
    header.datasize = static_cast<std::int32_t>(payload.data.size());
    header.extrasize = static_cast<std::int32_t>(payload.extra.size());

    startPhase(meter, "writing");
    const auto headerBytes = encodePayloadHeader(header);
    const std::span<const std::uint8_t> streams[] = {payload.control.view(), payload.data.view(),
                                                     payload.extra.view()};
    const MakeStatus written = writePayloadFile(payloadName, headerBytes, streams);
    finishProgress(meter);
    if (written != kMakeSucceeded) {
        return written;
    }

    stats.records = records;
    stats.controlBytes = header.ctrlsize;
    stats.dataBytes = header.datasize;
    stats.extraBytes = header.extrasize;
    stats.oldSize = header.oldsize;
    stats.newSize = header.newsize;
    stats.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return kMakeSucceeded;
}

}  // namespace mkpayload
