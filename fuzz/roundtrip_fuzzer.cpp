// libFuzzer target, round trip: the fuzzer's bytes are split into an old and
// a new file, the payload maker makes a payload from them, and the patch job
// must rebuild the new file from the old one byte for byte. Finds pairs the
// maker encodes wrongly and payloads the job refuses though they are sound.
#include <cstdint>
#include <cstdio>

#include "engine/patch_job.h"
#include "fuzz/harness_support.h"
#include "tools/mkpayload/make_payload.h"

namespace {

constexpr char kOldName[] = "old.bin";
constexpr char kNewName[] = "new.bin";
constexpr char kPayloadName[] = "payload.bin";
constexpr char kOutputName[] = "output.bin";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepareHarness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first two bytes say where the old file ends and the new one begins;
    // so the fuzzer can move the split as freely as the contents.
    const std::size_t split =
        size < 2 ? 0 : (std::size_t{data[0]} | std::size_t{data[1]} << 8) % (size - 1);
    const std::span<const std::uint8_t> rest =
        size < 2 ? std::span<const std::uint8_t>() : std::span(data + 2, size - 2);
    const std::span<const std::uint8_t> oldFile = rest.first(std::min(split, rest.size()));
    const std::span<const std::uint8_t> newFile = rest.subspan(oldFile.size());
    writeWholeFile(kOldName, oldFile);
    writeWholeFile(kNewName, newFile);

    mkpayload::PayloadStats stats{};
    require(mkpayload::makePayload(kOldName, kNewName, kPayloadName, stats) ==
                mkpayload::kMakeSucceeded,
            "the maker takes any two small files");
    const ByteVector payload = readWholeFile(kPayloadName);

    const JobStatus status = runPatchJob(PatchPayload(payload), kOldName, kOutputName);
    if (harnessIsVerbose()) {
        std::fprintf(stderr, "roundtrip_fuzzer: old %zu, new %zu bytes, status %d\n",
                     oldFile.size(), newFile.size(), status);
    }
    require(status == kJobSucceeded, "the job accepts the maker's payload");
    require(takeDialogCount() == 0, "no dialog on success");
    require(readWholeFile(kOutputName) == ByteVector(newFile.begin(), newFile.end()),
            "the job rebuilds the new file byte for byte");
    require(readWholeFile(kOldName) == ByteVector(oldFile.begin(), oldFile.end()),
            "the old file is only read");
    std::remove(kOutputName);
    std::remove(kPayloadName);
    return 0;
}
