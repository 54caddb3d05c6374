// libFuzzer target, structure-aware: the fuzzer's bytes describe control
// records, data and extra runs and an old file; the harness compresses the
// three streams with libbzip2 (block sizes 1 to 9 as the bytes say) and
// assembles a payload with a true header, so nearly every run reaches the
// record walk instead of dying in the decoder.
//
// The oracle is the harness's reference walk over the uncompressed streams:
// the job must succeed exactly when the walk does and then write the walk's
// bytes, and must give status 9 exactly when the records break a rule the
// job enforces. The engine's walk is also driven in memory over the same
// streams and must agree.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/patch_job.h"
#include "engine/rebuild_output.h"
#include "fuzz/harness_support.h"
#include "fuzz/memory_stream_reader.h"
#include "fuzz/reference_walk.h"
#include "fuzz/whole_stream_decode.h"

namespace {

constexpr char kInputName[] = "input.bin";
constexpr char kOutputName[] = "output.bin";
constexpr char kStagingName[] = "temp.bin";

// Reads the fuzzer's bytes front to back; past the end every value is 0.
class ByteCursor {
  public:
    ByteCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word(int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value |= std::uint32_t{byte()} << (8 * i);
        }
        return value;
    }
    // The next `count` bytes, repeating what is left when it runs out, so
    // that runs and files have content whatever the input's length.
    ByteVector bytes(std::size_t count) {
        ByteVector out(count);
        const std::size_t left = size_ - at_;
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = left == 0 ? static_cast<std::uint8_t>(i * 31) : data_[at_ + i % left];
        }
        at_ += std::min(count, left);
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A run length: mostly short, sometimes long, now and then hostile.
std::int32_t runLength(ByteCursor& in) {
    const std::uint8_t kind = in.byte();
    switch (kind % 16) {
        case 0:
            return -static_cast<std::int32_t>(in.byte()) - 1;
        case 1:
            return std::numeric_limits<std::int32_t>::max() - in.byte();
        case 2:
            return std::numeric_limits<std::int32_t>::min() + in.byte();
        case 3:
        case 4:
            return static_cast<std::int32_t>(in.word(2) % 5000);
        default:
            return kind / 16;
    }
}

std::int32_t oldSeek(ByteCursor& in) {
    const std::uint8_t kind = in.byte();
    if (kind % 8 == 0) {
        return static_cast<std::int32_t>(in.word(4));  // anywhere, both ways
    }
    return static_cast<std::int16_t>(in.word(2)) % 6000;
}

// A stream length shifted from the sum the records imply: usually exact,
// sometimes a few bytes short or long.
std::size_t adjusted(std::size_t length, std::uint8_t choice) {
    const std::size_t delta = choice / 4 % 16 + 1;
    switch (choice % 4) {
        case 1:
            return length > delta ? length - delta : 0;
        case 2:
            return length + delta;
        default:
            return length;
    }
}

struct Described {
    ByteVector oldFile;
    ByteVector control;
    ByteVector data;
    ByteVector extra;
    std::int32_t newsize = 0;
    int blockSizes[3] = {9, 9, 9};
};

Described describe(const std::uint8_t* bytes, std::size_t size) {
    ByteCursor in(bytes, size);
    Described d;
    for (int& blockSize : d.blockSizes) {
        blockSize = 1 + in.byte() % 9;
    }
    const std::uint8_t dataChoice = in.byte();
    const std::uint8_t extraChoice = in.byte();
    const std::uint8_t newsizeChoice = in.byte();
    const std::size_t records = in.byte() % 48;
    d.oldFile = in.bytes(in.word(2) % 8192);

    std::int64_t dataSum = 0;
    std::int64_t extraSum = 0;
    for (std::size_t r = 0; r < records; ++r) {
        const std::int32_t datalen = runLength(in);
        const std::int32_t extralen = runLength(in);
        appendField(d.control, datalen);
        appendField(d.control, extralen);
        appendField(d.control, oldSeek(in));
        // Only what a plausible payload would carry is materialised.
        dataSum += datalen > 0 && datalen <= 5000 ? datalen : 0;
        extraSum += extralen > 0 && extralen <= 5000 ? extralen : 0;
    }
    if (in.byte() % 8 == 0) {
        d.control.resize(adjusted(d.control.size(), in.byte()));  // cut inside a record
    }
    d.data = in.bytes(adjusted(static_cast<std::size_t>(dataSum), dataChoice));
    d.extra = in.bytes(adjusted(static_cast<std::size_t>(extraSum), extraChoice));

    const std::int64_t total = dataSum + extraSum;
    switch (newsizeChoice % 8) {
        case 0:
            d.newsize = static_cast<std::int32_t>(in.word(2));
            break;
        case 1:
            d.newsize = static_cast<std::int32_t>(total > 0 ? total - 1 : 0);
            break;
        case 2:
            d.newsize = static_cast<std::int32_t>(total + 1 + newsizeChoice / 8);
            break;
        default:
            d.newsize = static_cast<std::int32_t>(total);
    }
    return d;
}

ByteVector assemble(const Described& d, const ByteVector streams[3]) {
    ByteVector payload;
    for (const ByteVector& stream : {streams[0], streams[1], streams[2]}) {
        appendField(payload, static_cast<std::int32_t>(stream.size()));
    }
    appendField(payload, d.newsize);
    appendField(payload, static_cast<std::int32_t>(d.oldFile.size()));
    std::uint8_t digest[16];
    digestBytes(d.oldFile, digest);
    payload.insert(payload.end(), digest, digest + 16);
    for (int s = 0; s < 3; ++s) {
        payload.insert(payload.end(), streams[s].begin(), streams[s].end());
    }
    return payload;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepareHarness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Described d = describe(data, size);
    StreamsUsed used;
    const std::optional<ByteVector> walked =
        referenceWalk({d.control, d.data, d.extra}, d.newsize, d.oldFile, used);

    // The engine's walk in memory, on the same decoded streams.
    {
        MemoryStreamReader control(d.control);
        MemoryStreamReader dataRuns(d.data);
        MemoryStreamReader extraRuns(d.extra);
        ByteVector rebuilt(static_cast<std::size_t>(d.newsize));
        const JobStatus status = rebuildOutput(control, dataRuns, extraRuns, rebuilt, d.oldFile);
        require(status == (walked ? kJobSucceeded : kJobPatchReadFailed),
                "in-memory walk succeeds exactly when the reference walk does");
        require(!walked || rebuilt == *walked, "in-memory walk builds the reference bytes");
    }

    // The whole job on the compressed payload.
    const ByteVector streams[3] = {compressStream(d.control, d.blockSizes[0]),
                                   compressStream(d.data, d.blockSizes[1]),
                                   compressStream(d.extra, d.blockSizes[2])};
    const ByteVector payload = assemble(d, streams);
    writeWholeFile(kInputName, d.oldFile);
    const JobStatus status = runPatchJob(PatchPayload(payload), kInputName, kOutputName);
    if (harnessIsVerbose()) {
        std::fprintf(stderr, "patch_records_fuzzer: status %d, reference %s\n", status,
                     walked ? "succeeds" : "refuses");
    }
    require(status == (walked ? kJobSucceeded : kJobPatchReadFailed),
            "job succeeds exactly when the reference walk does, else status 9");
    require(takeDialogCount() == (status == kJobSucceeded ? 0 : 1), "one dialog per failure");
    require(!fileExists(kStagingName), "temp.bin removed");
    if (walked) {
        require(readWholeFile(kOutputName) == *walked, "output equals the reference walk");
        std::remove(kOutputName);
    } else {
        require(!fileExists(kOutputName), "no output after a failure");
    }
    return 0;
}
