// Every way a job can fail, with its status and message, on any platform.
#include <limits>
#include <optional>

#include "tests/engine/patch_job_fixture.h"

namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A small well-formed job: "old.bin" holds 1..8, the output 2..9 plus "xy".
PayloadRecipe smallRecipe() {
    PayloadRecipe recipe;
    recipe.oldFile = {1, 2, 3, 4, 5, 6, 7, 8};
    recipe.records = {{8, 2, 0}};
    recipe.dataRuns = Bytes(8, 1);
    recipe.extraRuns = {'x', 'y'};
    recipe.newsize = 10;
    return recipe;
}

class PatchJobFailureTest : public PatchJobTest {
  protected:
    void SetUp() override { writeFileBytes(kInputName, smallRecipe().oldFile); }

    // A failed job shows one error, leaves no output and no staging file.
    void expectFailure(JobStatus status, JobStatus expected, const std::string& utf8Text) {
        EXPECT_EQ(status, expected);
        expectOnlyError(utf8Text);
        EXPECT_FALSE(exists(kOutputName)) << "no output after a failure before writing";
        EXPECT_EQ(readFileBytes(kInputName), smallRecipe().oldFile) << "the input is only read";
    }
};

TEST_F(PatchJobFailureTest, MissingInputNamesTheInput) {
    expectFailure(runJob(buildPayload(smallRecipe()), "lumora.ttc"), kJobInputOpenFailed,
                  "lumora.ttc が開けません.");
}

TEST_F(PatchJobFailureTest, UsersOwnTempBinSurvivesAJobThatNeverStaged) {
    writeFileBytes(kStagingName, {'k', 'e', 'e', 'p'});
    const Bytes exact = buildPayload(smallRecipe());
    EXPECT_EQ(runPatchJob(PatchPayload(exact), "absent.ttc", kOutputName), kJobInputOpenFailed);
    EXPECT_EQ(readFileBytes(kStagingName), (Bytes{'k', 'e', 'e', 'p'}));
}

struct MismatchCase {
    const char* name;
    Bytes input;
    std::int32_t oldsizeDelta;
    std::optional<std::int32_t> damagedCtrlsize = std::nullopt;
    std::optional<std::size_t> flippedDigestByte = std::nullopt;  // of the header's oldmd5
};

TEST_F(PatchJobFailureTest, InputThatIsNotTheExpectedFileNamesTheInput) {
    const Bytes right = smallRecipe().oldFile;
    Bytes changed = right;
    changed[3] ^= 0x40;
    Bytes longer = right;
    longer.push_back(0);
    const MismatchCase cases[] = {
        {"one byte changed", changed, 0},
        {"one byte more", longer, 0},
        {"right bytes, header expects another length", right, 1},
        {"empty input", {}, 0},
        // The input is checked before the header is trusted any further.
        {"wrong input, negative ctrlsize", changed, 0, -4},
        {"wrong input, ctrlsize past the block", changed, 0, 1 << 30},
        // The whole digest counts: right bytes, a header digest one bit off.
        {"right bytes, first digest byte differs", right, 0, std::nullopt, 0},
        {"right bytes, middle digest byte differs", right, 0, std::nullopt, 7},
        {"right bytes, last digest byte differs", right, 0, std::nullopt, 15},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        writeFileBytes("font.ttc", c.input);
        const PayloadRecipe recipe = smallRecipe();
        const PayloadStreams streams = compressStreams(recipe);
        HeaderFields header = headerFor(recipe, streams);
        header.oldsize += c.oldsizeDelta;
        header.ctrlsize = c.damagedCtrlsize.value_or(header.ctrlsize);
        if (c.flippedDigestByte) {
            header.oldmd5[*c.flippedDigestByte] ^= 0x01;
        }
        expectFailure(runJob(assemblePayload(header, streams), "font.ttc"), kJobInputMismatch,
                      "font.ttc のMD5が違います.");
    }
}

// The length is measured in 64 bits on every platform: on Windows the C
// runtime's long would wrap 2^32 + 5 to 5, and the payload here, made for five
// zero bytes, would then match the sparse file's first five (zero) bytes.
TEST_F(PatchJobFailureTest, InputOfTwoGibibytesOrMoreIsRefusedUnread) {
    PayloadRecipe fiveZeros;
    fiveZeros.oldFile = Bytes(5, 0);
    fiveZeros.records = {{5, 0, 0}};
    fiveZeros.dataRuns = {1, 2, 3, 4, 5};
    fiveZeros.newsize = 5;
    const Bytes payload = buildPayload(fiveZeros);
    for (const std::uintmax_t length :
         {std::uintmax_t{1} << 31, std::uintmax_t{3} << 30, (std::uintmax_t{1} << 32) + 5}) {
        SCOPED_TRACE(length);
        dialogs.clear();
        // Sparse: costs no disk, and the job must stop before reading it.
        writeFileBytes("huge.ttc", {});
        std::filesystem::resize_file("huge.ttc", length);
        EXPECT_EQ(runJob(payload, "huge.ttc"), kJobInputReadFailed);
        expectOnlyError("ファイルの読み込みに失敗.");
        EXPECT_FALSE(exists(kOutputName));
        std::filesystem::remove("huge.ttc");
    }
}

TEST_F(PatchJobFailureTest, StagingFileThatCannotBeCreated) {
    std::filesystem::create_directory(kStagingName);  // something not ours holds the name
    const Bytes exact = buildPayload(smallRecipe());
    const JobStatus status = runPatchJob(PatchPayload(exact), kInputName, kOutputName);
    expectFailure(status, kJobStagingCreateFailed, "一時ファイルを作れない.");
    EXPECT_TRUE(std::filesystem::is_directory(kStagingName)) << "what the job did not create stays";
    std::filesystem::remove(kStagingName);
}

TEST_F(PatchJobFailureTest, OutputThatCannotBeCreatedNamesTheOutput) {
    std::filesystem::create_directory("TavrinGothic.ttc");
    expectFailure(runJob(buildPayload(smallRecipe()), kInputName, "TavrinGothic.ttc"),
                  kJobOutputCreateFailed, "ファイル 'TavrinGothic.ttc' が作れない.");
    dialogs.clear();
    expectFailure(runJob(buildPayload(smallRecipe()), kInputName, "no-such-dir/out.ttf"),
                  kJobOutputCreateFailed, "ファイル 'no-such-dir/out.ttf' が作れない.");
}

// A name the job writes that is another link to a file of the user's (the
// input, a second input, anything) is replaced, never written through: the
// linked file keeps its bytes, and the job goes on.
TEST_F(PatchJobTest, NamesThatAreHardLinksAreReplacedNotWrittenThrough) {
    const PayloadRecipe recipe = smallRecipe();
    const Bytes expected = {2, 3, 4, 5, 6, 7, 8, 9, 'x', 'y'};
    const Bytes theirs = {'m', 'i', 'n', 'e'};
    struct LinkCase {
        const char* linkName;
        const char* target;
    };
    const LinkCase cases[] = {
        {kOutputName, kInputName},
        {kStagingName, kInputName},
        {kOutputName, "lumorab.ttc"},  // another job's input
        {kStagingName, "lumorab.ttc"},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.linkName) + " -> " + c.target);
        writeFileBytes(kInputName, recipe.oldFile);
        writeFileBytes("lumorab.ttc", theirs);
        std::filesystem::create_hard_link(c.target, c.linkName);
        EXPECT_EQ(runJob(buildPayload(recipe)), kJobSucceeded);
        EXPECT_EQ(readFileBytes(kOutputName), expected);
        EXPECT_EQ(readFileBytes(kInputName), recipe.oldFile) << "the input is only read";
        EXPECT_EQ(readFileBytes("lumorab.ttc"), theirs);
        std::filesystem::remove(kOutputName);
    }
}

// Damaged payloads: each must end in status 9 without reading or writing
// outside a buffer and without an output file.
struct DamageCase {
    const char* name;
    void (*damage)(HeaderFields& header, PayloadStreams& streams, PayloadRecipe& recipe);
    bool stagesBeforeFailing;
};

const DamageCase kDamageCases[] = {
    {"negative ctrlsize", [](HeaderFields& h, PayloadStreams&, PayloadRecipe&) { h.ctrlsize = -1; },
     false},
    {"negative datasize", [](HeaderFields& h, PayloadStreams&, PayloadRecipe&) { h.datasize = -5; },
     false},
    {"negative extrasize",
     [](HeaderFields& h, PayloadStreams&, PayloadRecipe&) { h.extrasize = -2147483647 - 1; },
     false},
    {"negative newsize", [](HeaderFields& h, PayloadStreams&, PayloadRecipe&) { h.newsize = -1; },
     false},
    {"stream lengths overflow 32 bits",
     [](HeaderFields& h, PayloadStreams&, PayloadRecipe&) {
         h.datasize = kInt32Max;
         h.extrasize = kInt32Max;
     },
     false},
    {"header claims one byte more than the block",
     [](HeaderFields& h, PayloadStreams&, PayloadRecipe&) { h.extrasize += 1; }, false},
    {"a data run past newsize",
     [](HeaderFields& h, PayloadStreams&, PayloadRecipe&) { h.newsize = 5; }, true},
    {"an extra run past newsize",
     [](HeaderFields& h, PayloadStreams&, PayloadRecipe&) { h.newsize = 9; }, true},
    {"control stream ends before newsize",
     [](HeaderFields& h, PayloadStreams&, PayloadRecipe&) { h.newsize = 11; }, true},
    {"data stream is not bzip2",
     [](HeaderFields&, PayloadStreams& s, PayloadRecipe&) {
         for (std::uint8_t& byte : s.data) {
             byte = 0x5a;
         }
     },
     true},
    {"extra stream cut short",
     [](HeaderFields& h, PayloadStreams& s, PayloadRecipe&) {
         // Into the compressed block itself, not only its trailer.
         const auto cut = static_cast<std::int32_t>(s.extra.size() / 2);
         s.extra.resize(s.extra.size() - static_cast<std::size_t>(cut));
         h.extrasize -= cut;
     },
     true},
    {"data and extra streams swapped",
     [](HeaderFields& h, PayloadStreams& s, PayloadRecipe&) {
         std::swap(s.data, s.extra);
         std::swap(h.datasize, h.extrasize);
     },
     true},
    {"control stream is not bzip2",
     [](HeaderFields&, PayloadStreams& s, PayloadRecipe&) {
         s.control.assign(s.control.size(), 0);
     },
     true},
};

TEST_F(PatchJobFailureTest, DamagedPayloadTable) {
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        std::filesystem::remove(kOutputName);
        PayloadRecipe recipe = smallRecipe();
        PayloadStreams streams = compressStreams(recipe);
        HeaderFields header = headerFor(recipe, streams);
        c.damage(header, streams, recipe);
        testing::internal::CaptureStdout();
        const JobStatus status = runJob(assemblePayload(header, streams));
        const std::string printed = testing::internal::GetCapturedStdout();
        expectFailure(status, kJobPatchReadFailed, "差分パッチデータの読み出しに失敗.");
        EXPECT_EQ(printed.find("ctrlsize: ") != std::string::npos, c.stagesBeforeFailing)
            << "printed: " << printed;
    }
}

TEST_F(PatchJobFailureTest, NegativeRunLengthIsALibraryParameterError) {
    PayloadRecipe recipe = smallRecipe();
    recipe.records = {{-1, 0, 0}};
    testing::internal::CaptureStdout();
    const JobStatus status = runJob(buildPayload(recipe));
    const std::string printed = testing::internal::GetCapturedStdout();
    expectFailure(status, kJobPatchReadFailed, "差分パッチデータの読み出しに失敗.");
    EXPECT_NE(printed.find("bzip2_read_error: -2\n"), std::string::npos) << printed;
}

TEST_F(PatchJobFailureTest, DataStreamThatIsNotBzip2ReportsTheLibraryCode) {
    PayloadRecipe recipe = smallRecipe();
    PayloadStreams streams = compressStreams(recipe);
    HeaderFields header = headerFor(recipe, streams);
    streams.data.assign(streams.data.size(), 'Q');
    testing::internal::CaptureStdout();
    const JobStatus status = runJob(assemblePayload(header, streams));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, kJobPatchReadFailed);
    EXPECT_NE(printed.find("bzip2_read_error: -5\n"), std::string::npos) << printed;
}

// The library checks a stream's own CRC, stored after its end marker, only
// when it decodes up to that marker, which the rebuild may never need to do:
// the job decodes each stream on to its end once the output is built. A
// damaged stream CRC is then a failed read like any other, with the library's
// code (-4, a data error) on standard output and no output file. The bit
// flipped lies in the stream CRC: the stream's last byte holds the CRC's last
// bits and the padding, the three before it nothing but CRC. Decoded bytes
// that no run reads keep the last real read short of the marker; a last
// record with an empty run must not let that empty read stand for the whole
// stream.
struct StreamCrcCase {
    const char* name;
    Bytes PayloadStreams::*damaged;
    PayloadRecipe recipe;
    Bytes expected;  // what the undamaged payload rebuilds
};

PayloadRecipe withUnreadTail(PayloadRecipe recipe, Bytes PayloadRecipe::*runs) {
    (recipe.*runs).insert((recipe.*runs).end(), {0x42, 0x43});
    return recipe;
}

TEST_F(PatchJobFailureTest, DamagedStreamCrcIsAFailedReadTable) {
    const Bytes smallOutput{2, 3, 4, 5, 6, 7, 8, 9, 'x', 'y'};
    const PayloadRecipe emptyLastData{
        {1, 2, 3, 4, 5, 6, 7, 8}, {{6, 0, 0}, {0, 4, 0}}, Bytes(6, 1), {'w', 'x', 'y', 'z'}, 10};
    const PayloadRecipe emptyLastExtra{
        {1, 2, 3, 4, 5, 6, 7, 8}, {{4, 2, 0}, {4, 0, 0}}, Bytes(8, 1), {'x', 'y'}, 10};
    const Bytes emptyLastDataOutput{2, 3, 4, 5, 6, 7, 'w', 'x', 'y', 'z'};
    const Bytes emptyLastExtraOutput{2, 3, 4, 5, 'x', 'y', 6, 7, 8, 9};
    const StreamCrcCase cases[] = {
        {"control stream", &PayloadStreams::control, smallRecipe(), smallOutput},
        {"data stream", &PayloadStreams::data, smallRecipe(), smallOutput},
        {"extra stream", &PayloadStreams::extra, smallRecipe(), smallOutput},
        {"data stream with an unread tail", &PayloadStreams::data,
         withUnreadTail(smallRecipe(), &PayloadRecipe::dataRuns), smallOutput},
        {"extra stream with an unread tail", &PayloadStreams::extra,
         withUnreadTail(smallRecipe(), &PayloadRecipe::extraRuns), smallOutput},
        {"data stream, the last record has no data run", &PayloadStreams::data, emptyLastData,
         emptyLastDataOutput},
        {"data stream with an unread tail, the last record has no data run", &PayloadStreams::data,
         withUnreadTail(emptyLastData, &PayloadRecipe::dataRuns), emptyLastDataOutput},
        {"extra stream, the last record has no extra run", &PayloadStreams::extra, emptyLastExtra,
         emptyLastExtraOutput},
        {"extra stream with an unread tail, the last record has no extra run",
         &PayloadStreams::extra, withUnreadTail(emptyLastExtra, &PayloadRecipe::extraRuns),
         emptyLastExtraOutput},
    };
    for (const StreamCrcCase& c : cases) {
        for (const std::size_t fromEnd : {2u, 3u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + ", byte " + std::to_string(fromEnd) +
                         " from the end");
            dialogs.clear();
            std::filesystem::remove(kOutputName);
            PayloadStreams streams = compressStreams(c.recipe);
            const HeaderFields header = headerFor(c.recipe, streams);
            {
                SCOPED_TRACE("the undamaged payload");
                testing::internal::CaptureStdout();
                ASSERT_EQ(runJob(assemblePayload(header, streams)), kJobSucceeded);
                testing::internal::GetCapturedStdout();
                ASSERT_EQ(readFileBytes(kOutputName), c.expected);
                std::filesystem::remove(kOutputName);
            }
            Bytes& damaged = streams.*c.damaged;
            damaged[damaged.size() - fromEnd] ^= 0x08;
            testing::internal::CaptureStdout();
            const JobStatus status = runJob(assemblePayload(header, streams));
            const std::string printed = testing::internal::GetCapturedStdout();
            expectFailure(status, kJobPatchReadFailed, "差分パッチデータの読み出しに失敗.");
            EXPECT_NE(printed.find("bzip2_read_error: -4\n"), std::string::npos) << printed;
        }
    }
}

TEST_F(PatchJobFailureTest, BlockShorterThanTheHeader) {
    const Bytes payload = buildPayload(smallRecipe());
    for (std::size_t length : {0u, 1u, 35u}) {
        SCOPED_TRACE(length);
        dialogs.clear();
        expectFailure(runJob(Bytes(payload.begin(), payload.begin() + length)), kJobPatchReadFailed,
                      "差分パッチデータの読み出しに失敗.");
    }
}

}  // namespace
