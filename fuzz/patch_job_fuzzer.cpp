// libFuzzer target: the fuzzer's bytes are the payload block of one patch job
// against a small fixed input, in a private scratch folder.
//
// Verification: the job refuses any input whose length or MD5 digest differs
// from the header, so raw fuzzer bytes would almost never get past it. The
// harness therefore writes the fixed input's length and digest into header
// bytes 16..35 of its copy before every run, and the fuzzer spends its time
// in staging, decoding and rebuilding. Setting TAVRIN_FUZZ_RAW_HEADER=1 in the
// environment leaves the header as the fuzzer made it, to exercise the
// verification step itself; TAVRIN_FUZZ_VERBOSE=1 keeps the job's diagnostic
// lines and prints each run's status, for replaying single inputs.
//
// The oracle: each stream is decoded whole by the library's one-call decoder
// (every CRC checked) and walked by the harness's own reference walk. The job
// must succeed exactly when that walk does without touching a damaged
// stream, and then write exactly the walk's bytes; otherwise it must give the
// status of the first rule broken. After every run, exactly one dialog was
// raised for a failure and none for success, "temp.bin" is gone, and an
// output exists only after success.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/patch_job.h"
#include "fuzz/fixed_input.h"
#include "fuzz/harness_support.h"
#include "fuzz/reference_walk.h"
#include "fuzz/whole_stream_decode.h"

namespace {

constexpr char kInputName[] = "input.bin";
constexpr char kOutputName[] = "output.bin";
constexpr char kStagingName[] = "temp.bin";
constexpr std::size_t kHeaderSize = 36;

constexpr std::int32_t kLargestOutput = 16 << 20;

bool rawHeader = false;
ByteVector fixedInput;
std::uint8_t fixedDigest[16];

// What the job must do with `block`, worked out without the engine.
struct Expectation {
    bool skip = false;  // a stream too large to follow
    int status = 0;
    ByteVector output;
};

Expectation expect(const ByteVector& block) {
    Expectation expected;
    if (block.size() < kHeaderSize) {
        expected.status = 9;
        return expected;
    }
    if (fieldAt(block, 16) != static_cast<std::int32_t>(fixedInput.size()) ||
        std::memcmp(block.data() + 20, fixedDigest, 16) != 0) {
        expected.status = 3;
        return expected;
    }
    const std::int64_t ctrlsize = fieldAt(block, 0);
    const std::int64_t datasize = fieldAt(block, 4);
    const std::int64_t extrasize = fieldAt(block, 8);
    const std::int32_t newsize = fieldAt(block, 12);
    const std::int64_t body = ctrlsize + datasize + extrasize;
    if (ctrlsize < 0 || datasize < 0 || extrasize < 0 || newsize < 0 || body > INT32_MAX ||
        static_cast<std::int64_t>(kHeaderSize) + body > static_cast<std::int64_t>(block.size())) {
        expected.status = 9;
        return expected;
    }

    // Each reader starts at its stream and may run on through the staged body.
    const std::span<const std::uint8_t> staged(block.data() + kHeaderSize,
                                               static_cast<std::size_t>(body));
    ByteVector decoded[3];
    WholeStream state[3];
    const std::size_t starts[3] = {0, static_cast<std::size_t>(ctrlsize),
                                   static_cast<std::size_t>(ctrlsize + datasize)};
    for (int s = 0; s < 3; ++s) {
        state[s] = decodeWholeStream(staged.subspan(starts[s]), decoded[s]);
        if (state[s] == WholeStream::tooLarge) {
            expected.skip = true;
            return expected;
        }
    }
    StreamsUsed used;
    const std::optional<ByteVector> walked =
        referenceWalk({decoded[0], decoded[1], decoded[2]}, newsize, fixedInput, used);
    const bool damagedStreamUsed = (used.control && state[0] != WholeStream::intact) ||
                                   (used.data && state[1] != WholeStream::intact) ||
                                   (used.extra && state[2] != WholeStream::intact);
    if (!walked || damagedStreamUsed) {
        expected.status = 9;
        return expected;
    }
    expected.output = *walked;
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rawHeader = switchedOn("TAVRIN_FUZZ_RAW_HEADER");
    prepareHarness();
    fixedInput = makeFixedInput();
    writeWholeFile(kInputName, fixedInput);
    digestBytes(fixedInput, fixedDigest);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A heap block of exactly the input's length, so that any read past the
    // end of the payload is an ASan report.
    ByteVector block(data, data + size);
    if (!rawHeader && size >= kHeaderSize) {
        storeField(block.data() + 16, static_cast<std::int32_t>(kFixedInputSize));
        std::memcpy(block.data() + 20, fixedDigest, 16);
    }

    // Outputs above this size only make the job take a bigger buffer, which
    // under ASan costs a shadow fill of an eighth of its size per run and
    // would slow the session to a crawl; they add no path of their own.
    if (size >= kHeaderSize && fieldAt(block, 12) > kLargestOutput) {
        return -1;  // keeps the input out of the corpus
    }
    const Expectation expected = expect(block);
    if (expected.skip) {
        return -1;
    }

    const JobStatus status = runPatchJob(PatchPayload(block), kInputName, kOutputName);
    if (harnessIsVerbose()) {
        std::fprintf(stderr, "patch_job_fuzzer: status %d, expected %d\n", status, expected.status);
    }
    require(status == expected.status, "the status the reference walk predicts");
    require(takeDialogCount() == (status == kJobSucceeded ? 0 : 1), "one dialog per failure");
    require(!fileExists(kStagingName), "temp.bin removed");
    if (status == kJobSucceeded) {
        require(readWholeFile(kOutputName) == expected.output, "output equals the reference walk");
        std::remove(kOutputName);
    } else {
        require(!fileExists(kOutputName), "no output after a failure");
    }
    return 0;
}
