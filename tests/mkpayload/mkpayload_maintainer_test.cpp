// The maintainer's checks: --verify applies the payload just written with the
// patch job and fails unless it rebuilds NEW; --inspect describes a payload
// and says which of the container's rules it breaks.

#include <bzlib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/payload_header.h"
#include "tests/mkpayload/payload_inspection.h"
#include "tests/mkpayload/tool_run.h"
#include "tests/support/case_name.h"
#include "tests/support/payload_builder.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/test_files.h"
#include "tools/mkpayload/payload_verification.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Points TMPDIR at an empty folder of the scratch directory for the test's
// lifetime, so that the verification's scratch folder can be seen to go.
class VerifyTest : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory("tmp");
        const char* previous = std::getenv("TMPDIR");
        hadTemporary_ = previous != nullptr;
        previousTemporary_ = hadTemporary_ ? previous : "";
        setenv("TMPDIR", (scratch_.path() / "tmp").c_str(), 1);
        oldFile_ = seededBytes(200000, 31);
        newFile_ = oldFile_;
        for (std::size_t at = 1000; at < newFile_.size(); at += 7919) {
            newFile_[at] ^= 0x3c;
        }
        writeFileBytes("old.bin", oldFile_);
        writeFileBytes("new.bin", newFile_);
    }
    void TearDown() override {
        if (hadTemporary_) {
            setenv("TMPDIR", previousTemporary_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    bool temporaryFolderIsEmpty() const { return fs::is_empty("tmp"); }
    static std::vector<std::string> entriesOtherThanTheInputs() {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
            const std::string name = entry.path().filename().string();
            if (name != "old.bin" && name != "new.bin") {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDirectory scratch_;
    bool hadTemporary_ = false;
    std::string previousTemporary_;
    Bytes oldFile_;
    Bytes newFile_;
};

TEST_F(VerifyTest, CommandLineVerifiesWhatItWrote) {
    writeFileBytes("payload.bin", {'o', 'l', 'd'});  // replaced once verified
    const ToolRun run = runMkpayload({"--verify", "old.bin", "new.bin", "payload.bin"});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    EXPECT_TRUE(contains(run.standardOutput, "verified:     payload.bin rebuilds new.bin"))
        << run.standardOutput;
    EXPECT_TRUE(temporaryFolderIsEmpty());
    InspectedPayload inspected;
    ASSERT_EQ(inspectPayload(readFileBytes("payload.bin"), inspected), "");
    EXPECT_EQ(inspected.newsize, static_cast<std::int32_t>(newFile_.size()));
    EXPECT_TRUE(applyInspectedPayload(inspected, oldFile_) == newFile_);
    EXPECT_EQ(entriesOtherThanTheInputs(), (std::vector<std::string>{"payload.bin", "tmp"}));
}

// When the verification cannot pass (here: no scratch folder can be made),
// the new payload never takes the payload's place: an earlier payload there
// stays as it was, and the failed one is kept beside it under .failed, or,
// where that name is an input, under the name it was made under.
TEST_F(VerifyTest, PayloadThatFailedVerificationNeverTakesThePayloadsPlace) {
    const Bytes earlier = {'g', 'o', 'o', 'd'};
    struct FailedCase {
        const char* name;
        const char* oldName;
        const char* keptAs;  // a prefix of the failed payload's name
    };
    const FailedCase cases[] = {
        {"kept as .failed", "old.bin", "payload.bin.failed"},
        {"the .failed name is the old file", "payload.bin.failed", "payload.bin.unverified-"},
    };
    fs::remove("tmp");
    for (const FailedCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(c.oldName, oldFile_);
        writeFileBytes("payload.bin", earlier);
        const ToolRun run = runMkpayload({"--verify", c.oldName, "new.bin", "payload.bin"});
        EXPECT_NE(run.exitStatus, 0);
        EXPECT_TRUE(contains(run.standardError,
                             "payload.bin FAILED verification; kept as " + std::string(c.keptAs)))
            << run.standardError;
        EXPECT_EQ(readFileBytes("payload.bin"), earlier);
        EXPECT_EQ(readFileBytes(c.oldName), oldFile_);
        EXPECT_EQ(readFileBytes("new.bin"), newFile_);
        int kept = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(c.keptAs) && name != c.oldName) {
                ++kept;
                // Only the scratch folder failed: the payload itself is sound.
                EXPECT_EQ(rebuildProblem(readFileBytes(name), oldFile_, newFile_), "") << name;
                fs::remove(name);
            }
        }
        EXPECT_EQ(kept, 1);
        fs::remove(c.oldName);
    }
}

// A payload for old.bin -> new.bin checked against one changed file: a NEW it
// does not rebuild, or an OLD the patch job refuses. The verification fails
// with the reason, leaves no scratch folder and the files as they were.
struct VerifyFailureCase {
    const char* name;
    bool changeOld;             // otherwise NEW is changed
    std::size_t changedOffset;  // the byte flipped when the length is kept
    const char* message;
    int lengthChange = 0;  // otherwise: bytes added (zeros) or taken off the end
};

const VerifyFailureCase kVerifyFailures[] = {
    {"another_new_file", false, 123456,
     "does not rebuild changed.bin: the rebuilt file "
     "(200000 bytes) differs from it (200000 bytes) at "
     "offset 123456"},
    // The first byte: a difference at offset 0 is a difference too.
    {"new_file_changed_at_its_first_byte", false, 0,
     "does not rebuild changed.bin: the rebuilt file "
     "(200000 bytes) differs from it (200000 bytes) at "
     "offset 0"},
    {"another_old_file", true, 10, "the patch job failed (status 3)"},
    // NEW a byte longer or shorter: equal to the rebuilt file as far as both go.
    {"a_longer_new_file", false, 0,
     "does not rebuild changed.bin: the rebuilt file (200000 bytes) differs from it (200001 "
     "bytes) at offset 200000",
     1},
    {"a_shorter_new_file", false, 0,
     "does not rebuild changed.bin: the rebuilt file (200000 bytes) differs from it (199999 "
     "bytes) at offset 199999",
     -1},
};

class VerifyFailure : public VerifyTest, public testing::WithParamInterface<VerifyFailureCase> {};

TEST_P(VerifyFailure, IsReportedAndCleansUp) {
    const VerifyFailureCase& testCase = GetParam();
    ASSERT_EQ(runMkpayload({"old.bin", "new.bin", "payload.bin"}).exitStatus, 0);
    Bytes changed = testCase.changeOld ? oldFile_ : newFile_;
    if (testCase.lengthChange == 0) {
        changed[testCase.changedOffset] ^= 0x01;
    } else {
        changed.resize(static_cast<std::size_t>(static_cast<std::int64_t>(changed.size()) +
                                                testCase.lengthChange));
    }
    writeFileBytes("changed.bin", changed);
    testing::internal::CaptureStderr();
    const mkpayload::MakeStatus status =
        testCase.changeOld ? mkpayload::verifyPayload("changed.bin", "new.bin", "payload.bin")
                           : mkpayload::verifyPayload("old.bin", "changed.bin", "payload.bin");
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, mkpayload::kMakeVerifyFailed);
    EXPECT_TRUE(contains(message, testCase.message)) << message;
    EXPECT_TRUE(temporaryFolderIsEmpty());
    EXPECT_TRUE(readFileBytes("changed.bin") == changed);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyFailure, testing::ValuesIn(kVerifyFailures), CaseName());

class InspectTest : public testing::Test {
  protected:
    ScratchDirectory scratch_;
};

TEST_F(InspectTest, DescribesAWellFormedPayload) {
    const Bytes oldFile = seededBytes(50000, 41);
    Bytes newFile = oldFile;
    newFile.insert(newFile.begin() + 20000, 300, 0x55);
    writeFileBytes("old.bin", oldFile);
    writeFileBytes("new.bin", newFile);
    ASSERT_EQ(runMkpayload({"old.bin", "new.bin", "payload.bin"}).exitStatus, 0);
    InspectedPayload expected;
    ASSERT_EQ(inspectPayload(readFileBytes("payload.bin"), expected), "");

    const ToolRun run = runMkpayload({"--inspect", "payload.bin", "old.bin"});
    EXPECT_EQ(run.exitStatus, 0) << run.standardOutput;
    const std::string& out = run.standardOutput;
    const std::string header = "header:       ctrlsize " + std::to_string(expected.ctrlsize) +
                               ", datasize " + std::to_string(expected.datasize) + ", extrasize " +
                               std::to_string(expected.extrasize) + ", newsize " +
                               std::to_string(newFile.size()) + ", oldsize " +
                               std::to_string(oldFile.size()) + "\n";
    EXPECT_TRUE(contains(out, header)) << out;
    EXPECT_TRUE(contains(out, "records:      " + std::to_string(expected.records.size()) + " "))
        << out;
    EXPECT_TRUE(contains(out, "data:         " + std::to_string(expected.datasize) + " bytes -> " +
                                  std::to_string(expected.data.size()) + " bytes\n"))
        << out;
    EXPECT_TRUE(contains(out, "invariants:   hold\n")) << out;
    EXPECT_TRUE(contains(out, "size 50000 matches")) << out;
    EXPECT_TRUE(contains(out, " matches\n")) << out;
}

TEST_F(InspectTest, NamesAnOldFileThatIsNotTheOne) {
    const Bytes oldFile = seededBytes(50000, 42);
    writeFileBytes("old.bin", oldFile);
    writeFileBytes("new.bin", seededBytes(40000, 43));
    writeFileBytes("wrong.bin", seededBytes(50000, 44));
    ASSERT_EQ(runMkpayload({"old.bin", "new.bin", "payload.bin"}).exitStatus, 0);
    const ToolRun run = runMkpayload({"--inspect", "payload.bin", "wrong.bin"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(contains(run.standardOutput, "size 50000 matches")) << run.standardOutput;
    EXPECT_TRUE(contains(run.standardOutput, "DIFFERS from oldmd5")) << run.standardOutput;
}

TEST_F(InspectTest, NamesAnOldFileOfAnotherLength) {
    const Bytes oldFile = seededBytes(50000, 42);
    writeFileBytes("old.bin", oldFile);
    writeFileBytes("new.bin", seededBytes(40000, 43));
    Bytes longer = oldFile;
    longer.push_back(0);
    writeFileBytes("longer.bin", longer);
    ASSERT_EQ(runMkpayload({"old.bin", "new.bin", "payload.bin"}).exitStatus, 0);
    const ToolRun run = runMkpayload({"--inspect", "payload.bin", "longer.bin"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(contains(run.standardOutput, "size 50001 DIFFERS from oldsize"))
        << run.standardOutput;
}

struct BrokenCase {
    const char* name;
    Bytes (*make)();
    const char* complaint;
};

PayloadRecipe smallRecipe() {
    PayloadRecipe recipe;
    recipe.oldFile = seededBytes(100, 5);
    recipe.records = {{10, 5, 0}, {20, 0, 0}};
    recipe.dataRuns = Bytes(30, 0);
    recipe.extraRuns = seededBytes(5, 6);
    recipe.newsize = 35;
    return recipe;
}

// The old file is the one only when both its size and its digest match: a
// header with the right digest and another oldsize is refused all the same.
TEST_F(InspectTest, NamesAnOldSizeThatDiffersWhereTheDigestMatches) {
    const PayloadRecipe recipe = smallRecipe();
    Bytes payload = buildPayload(recipe);
    writeLittleEndian32(99, payload.data() + 16);  // oldsize
    writeFileBytes("payload.bin", payload);
    writeFileBytes("old.bin", recipe.oldFile);
    const ToolRun run = runMkpayload({"--inspect", "payload.bin", "old.bin"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(contains(run.standardOutput, "invariants:   hold\n")) << run.standardOutput;
    EXPECT_TRUE(contains(run.standardOutput, "size 100 DIFFERS from oldsize"))
        << run.standardOutput;
    EXPECT_TRUE(contains(run.standardOutput, " matches\n")) << run.standardOutput;
}

// The small payload with the header's 32-bit field at `offset` set to `value`.
template <std::size_t offset, std::int32_t value>
Bytes withHeaderField() {
    Bytes payload = buildPayload(smallRecipe());
    writeLittleEndian32(value, payload.data() + offset);
    return payload;
}

const BrokenCase kBrokenCases[] = {
    {"cut_short",
     [] {
         Bytes payload = buildPayload(smallRecipe());
         payload.pop_back();
         return payload;
     },
     "BROKEN: the header's lengths add up to 165 bytes, the file has 164 (the programs refuse it)"},
    {"record_past_newsize",
     [] {
         PayloadRecipe recipe = smallRecipe();
         recipe.newsize = 30;
         return buildPayload(recipe);
     },
     "BROKEN: record 1 runs past newsize"},
    // By a single byte: the last record's end is checked against newsize itself.
    {"record_past_newsize_by_one",
     [] {
         PayloadRecipe recipe = smallRecipe();
         recipe.newsize = 34;
         return buildPayload(recipe);
     },
     "BROKEN: record 1 runs past newsize"},
    {"records_end_early",
     [] {
         PayloadRecipe recipe = smallRecipe();
         recipe.newsize = 40;
         return buildPayload(recipe);
     },
     "BROKEN: the records end at 35, not at newsize"},
    {"record_after_the_end",
     [] {
         PayloadRecipe recipe = smallRecipe();
         recipe.records.push_back({0, 0, 0});
         return buildPayload(recipe);
     },
     "BROKEN: record 2 follows the end of the new file"},
    // The lengths still add up to newsize and to the streams: only the sign
    // of the extra length is wrong.
    {"negative_extra_length",
     [] {
         PayloadRecipe recipe = smallRecipe();
         recipe.records = {{10, 5, 0}, {25, -5, 0}};
         recipe.dataRuns = Bytes(35, 0);
         recipe.extraRuns = {};
         return buildPayload(recipe);
     },
     "BROKEN: record 1 has a negative length"},
    {"data_stream_longer_than_runs",
     [] {
         PayloadRecipe recipe = smallRecipe();
         recipe.dataRuns = Bytes(31, 0);
         return buildPayload(recipe);
     },
     "BROKEN: the data runs do not add up to the data stream"},
    {"extra_stream_longer_than_runs",
     [] {
         PayloadRecipe recipe = smallRecipe();
         recipe.extraRuns = seededBytes(6, 6);
         return buildPayload(recipe);
     },
     "BROKEN: the extra runs do not add up to the extra stream"},
    {"partial_record",
     [] {
         PayloadRecipe recipe = smallRecipe();
         PayloadStreams streams = compressStreams(recipe);
         Bytes control = encodeControlRecords(recipe.records);
         control.push_back(0);
         streams.control = bzip2Compress(control);
         return assemblePayload(headerFor(recipe, streams), streams);
     },
     "BROKEN: the control stream is not a whole number of 12-byte records"},
    {"damaged_stream",
     [] {
         PayloadRecipe recipe = smallRecipe();
         PayloadStreams streams = compressStreams(recipe);
         streams.data[streams.data.size() / 2] ^= 0xff;
         return assemblePayload(headerFor(recipe, streams), streams);
     },
     "BROKEN: the data stream is damaged or cut short"},
    // A whole stream that the header says goes on after its end marker.
    {"bytes_after_a_streams_end",
     [] {
         PayloadRecipe recipe = smallRecipe();
         PayloadStreams streams = compressStreams(recipe);
         streams.data.push_back(0);
         return assemblePayload(headerFor(recipe, streams), streams);
     },
     "BROKEN: the data stream ends 1 byte before its declared length"},
    // Readable, but not the block size the programs are built for.
    {"control_stream_of_block_size_1",
     [] {
         PayloadRecipe recipe = smallRecipe();
         PayloadStreams streams = compressStreams(recipe);
         streams.control = bzip2Compress(encodeControlRecords(recipe.records), 1);
         return assemblePayload(headerFor(recipe, streams), streams);
     },
     "BROKEN: the control stream is not block size 9 (BZh9)"},
    // The header rules: first those the programs apply, then the maker's own.
    {"negative_extrasize", withHeaderField<8, -1>,
     "BROKEN: a stream size or newsize is negative (the programs refuse it)"},
    {"stream_sizes_past_31_bits", withHeaderField<0, 0x7fffffff>,
     "BROKEN: the stream sizes add up past 2^31 - 1 (the programs refuse it)"},
    {"negative_oldsize", withHeaderField<16, -100>,
     "BROKEN: oldsize is negative: no input can match it"},
    {"bytes_after_the_streams",
     [] {
         Bytes payload = buildPayload(smallRecipe());
         payload.push_back(0);
         return payload;
     },
     "(bytes after the streams)"},
};

class BrokenPayload : public InspectTest, public testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenPayload, IsReportedWithTheBrokenRule) {
    writeFileBytes("payload.bin", GetParam().make());
    const ToolRun run = runMkpayload({"--inspect", "payload.bin"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(contains(run.standardOutput, GetParam().complaint)) << run.standardOutput;
    EXPECT_FALSE(contains(run.standardOutput, "invariants:   hold")) << run.standardOutput;
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenPayload, testing::ValuesIn(kBrokenCases), CaseName());

// `count` zero bytes as one bzip2 stream, compressed a piece at a time: a
// spawned tool's peak memory starts from its parent's, which must stay small.
Bytes compressedZeros(std::size_t count) {
    bz_stream state{};
    EXPECT_EQ(BZ2_bzCompressInit(&state, 9, 0, 0), BZ_OK);
    Bytes zeros(1 << 20, 0);
    Bytes compressed;
    Bytes out(1 << 16);
    int code = BZ_RUN_OK;
    for (std::size_t left = count; code != BZ_STREAM_END;) {
        if (state.avail_in == 0 && left > 0) {
            const std::size_t piece = std::min(left, zeros.size());
            state.next_in = reinterpret_cast<char*>(zeros.data());
            state.avail_in = static_cast<unsigned int>(piece);
            left -= piece;
        }
        state.next_out = reinterpret_cast<char*>(out.data());
        state.avail_out = static_cast<unsigned int>(out.size());
        code = BZ2_bzCompress(&state, left == 0 && state.avail_in == 0 ? BZ_FINISH : BZ_RUN);
        compressed.insert(compressed.end(), out.begin(), out.end() - state.avail_out);
        if (code < 0) {
            ADD_FAILURE() << "bzip2 code " << code;
            break;
        }
    }
    BZ2_bzCompressEnd(&state);
    return compressed;
}

// A few hundred bytes of control stream can decode to gigabytes: the report
// walks the records as they are decoded and keeps none of them.
TEST_F(InspectTest, ControlStreamThatDecodesToMuchMoreIsWalkedInLittleMemory) {
    constexpr std::size_t kDecoded = std::size_t{192} << 20;  // 16 Mi records of nothing
    const PayloadRecipe recipe = smallRecipe();
    PayloadStreams streams = compressStreams(recipe);
    streams.control = compressedZeros(kDecoded);
    ASSERT_LT(streams.control.size(), 4096u);
    writeFileBytes("payload.bin", assemblePayload(headerFor(recipe, streams), streams));
    const ToolRun run = runMkpayload({"--inspect", "payload.bin"});
    const std::string& out = run.standardOutput;
    EXPECT_EQ(run.exitStatus, 1) << run.standardError;
    EXPECT_TRUE(contains(out, "bytes -> " + std::to_string(kDecoded) + " bytes\n")) << out;
    EXPECT_TRUE(contains(out, "records:      16777216 (16777216 only move the old position)"))
        << out;
    EXPECT_TRUE(contains(out, "BROKEN: the records end at 0, not at newsize")) << out;
    EXPECT_LT(run.peakMemoryKiB, 96 * 1024) << "the decoded stream was kept";
}

// The recipe the broken cases start from is itself accepted.
TEST_F(InspectTest, AcceptsTheUnbrokenRecipe) {
    writeFileBytes("payload.bin", buildPayload(smallRecipe()));
    const ToolRun run = runMkpayload({"--inspect", "payload.bin"});
    EXPECT_EQ(run.exitStatus, 0) << run.standardOutput;
    EXPECT_TRUE(contains(run.standardOutput, "invariants:   hold\n")) << run.standardOutput;
}

}  // namespace
