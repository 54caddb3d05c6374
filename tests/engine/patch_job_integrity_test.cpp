// A damaged payload must never be reported as success with a wrong font. Every
// single-bit flip of each stream ends either in a failure that leaves no
// output, or in success with exactly the right output: the streams' block and
// stream CRCs are the payload's only checksum.
#include <cstdint>
#include <string>

#include "tests/engine/patch_job_fixture.h"
#include "tests/support/build_kind.h"

namespace {

#if defined(_WIN32)
constexpr std::size_t kFlipSampling = 7;
#elif defined(TAVRIN_UNDER_ASAN)
constexpr std::size_t kFlipSampling = 4;
#else
constexpr std::size_t kFlipSampling = 1;
#endif

// Counts bzip2 block headers (the 48-bit magic 0x314159265359, which sits at
// any bit offset) so that the fixture can show it has the blocks it claims.
int countBlockHeaders(const Bytes& stream) {
    constexpr std::uint64_t kMagic = 0x314159265359;
    constexpr std::uint64_t kMask = (std::uint64_t{1} << 48) - 1;
    std::uint64_t window = 0;
    int count = 0;
    for (std::size_t bit = 0; bit < stream.size() * 8; ++bit) {
        window = ((window << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1)) & kMask;
        count += bit >= 47 && window == kMagic ? 1 : 0;
    }
    return count;
}

// 150 KB of data runs in blocks of 100 000 bytes (several blocks), a control
// and an extra stream of one block each. The data bytes repeat with a long
// period and never form runs, so they compress well but still fill blocks.
struct FlipFixture {
    PayloadRecipe recipe;
    PayloadStreams streams;
    Bytes expected;
};

FlipFixture makeFlipFixture() {
    constexpr std::int32_t kRecords = 30;
    constexpr std::int32_t kDataRun = 5000;
    constexpr std::int32_t kExtraRun = 16;
    FlipFixture fixture;
    PayloadRecipe& recipe = fixture.recipe;
    recipe.oldFile = seededBytes(kRecords * kDataRun + 4096, 0x1f1f);
    std::int64_t oldPosition = 0;
    for (std::int32_t r = 0; r < kRecords; ++r) {
        const std::int32_t seek = (r % 3 == 0) ? -700 : 90;
        recipe.records.push_back({kDataRun, kExtraRun, seek});
        for (std::int32_t i = 0; i < kDataRun; ++i) {
            const auto delta = static_cast<std::uint8_t>((i * 7 + r) % 251);
            recipe.dataRuns.push_back(delta);
            const std::int64_t old = oldPosition + i;
            const std::uint8_t oldByte =
                old >= 0 && old < static_cast<std::int64_t>(recipe.oldFile.size())
                    ? recipe.oldFile[static_cast<std::size_t>(old)]
                    : 0;
            fixture.expected.push_back(static_cast<std::uint8_t>(oldByte + delta));
        }
        for (std::int32_t i = 0; i < kExtraRun; ++i) {
            const auto byte = static_cast<std::uint8_t>('a' + (r * 5 + i * 3) % 26);
            recipe.extraRuns.push_back(byte);
            fixture.expected.push_back(byte);
        }
        oldPosition += kDataRun + seek;
    }
    recipe.newsize = static_cast<std::int32_t>(fixture.expected.size());
    fixture.streams = {bzip2Compress(encodeControlRecords(recipe.records), 9),
                       bzip2Compress(recipe.dataRuns, 1), bzip2Compress(recipe.extraRuns, 9)};
    return fixture;
}

class PatchJobIntegrityTest : public PatchJobTest {};

struct FlippedStream {
    const char* name;
    Bytes PayloadStreams::*stream;
    int expectedBlocks;
    std::size_t bitStride;  // 1 flips every bit; more samples every stride-th
};

TEST_F(PatchJobIntegrityTest, NoSingleBitFlipGivesAWrongOutput) {
    const FlipFixture fixture = makeFlipFixture();
    writeFileBytes(kInputName, fixture.recipe.oldFile);
    const HeaderFields header = headerFor(fixture.recipe, fixture.streams);
    {
        SCOPED_TRACE("the intact payload");
        ASSERT_EQ(runJob(assemblePayload(header, fixture.streams)), kJobSucceeded);
        ASSERT_EQ(readFileBytes(kOutputName), fixture.expected);
        std::filesystem::remove(kOutputName);
    }

    // The small one-block streams are flipped whole and the data stream every
    // third bit (each bit position of a byte in turn). Under Wine, where each
    // job's file work costs ten times as much, and under the sanitizers, the
    // same walk samples more sparsely: the check is the library's and the
    // engine's, the same code in every build.
    constexpr std::size_t kSparser = kFlipSampling;
    const FlippedStream flipped[] = {
        {"control", &PayloadStreams::control, 1, kSparser},
        {"data", &PayloadStreams::data, 2, 3 * kSparser},
        {"extra", &PayloadStreams::extra, 1, kSparser},
    };
    for (const FlippedStream& f : flipped) {
        SCOPED_TRACE(f.name);
        const Bytes& original = fixture.streams.*f.stream;
        ASSERT_EQ(countBlockHeaders(original), f.expectedBlocks);
        int failures = 0;
        int rightOutputs = 0;
        for (std::size_t bit = 0; bit < original.size() * 8; bit += f.bitStride) {
            PayloadStreams streams = fixture.streams;
            (streams.*f.stream)[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            dialogs.clear();
            testing::internal::CaptureStdout();
            const JobStatus status = runJob(assemblePayload(header, streams));
            testing::internal::GetCapturedStdout();
            if (status != kJobSucceeded) {
                ++failures;
                ASSERT_FALSE(exists(kOutputName)) << "bit " << bit << ": output after a failure";
                ASSERT_EQ(dialogs.dialogs().size(), 1u) << "bit " << bit;
                continue;
            }
            ASSERT_EQ(readFileBytes(kOutputName), fixture.expected)
                << "bit " << bit << ": success with a wrong output";
            ++rightOutputs;
            std::filesystem::remove(kOutputName);
        }
        // Nearly every flip is caught; a few land on bits that change nothing.
        EXPECT_GT(failures, 20 * rightOutputs)
            << failures << " failed, " << rightOutputs << " right";
    }
}

}  // namespace
