// The driver over injected payloads and jobs, with both programs' tables.
#include "frontend/driver.h"

#include <gtest/gtest.h>

#include "frontend/summary.h"
#include "programs/console_gen/job_table.h"
#include "programs/gothic_gen/job_table.h"
#include "tests/frontend/driver_fakes.h"
#include "tests/support/cp932.h"
#include "tests/support/dialog_recorder.h"
#include "tests/support/scratch_directory.h"

namespace {

// 101 and 103 share a size and this digest, so the gothic and console summaries open with the same
// row, while 102's row differs in both.
constexpr std::uint8_t kAscendingDigest[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
constexpr std::uint8_t kDescendingDigest[16] = {0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88,
                                                0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};

// Each test starts from fresh fakes, with payloads 101 to 103 holding only headers, a scratch
// directory, and a recorder that answers OK to every question.
class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // driverFakes() hands out the same object from test to test, so it is reset before the
        // payloads go in.
        driverFakes() = DriverFakes{};
        driverFakes().payloads[101] = headerOnlyPayload(8123456, kAscendingDigest);
        driverFakes().payloads[102] = headerOnlyPayload(7800000, kDescendingDigest);
        driverFakes().payloads[103] = headerOnlyPayload(8123456, kAscendingDigest);
    }

    int runGothic() { return runGenerator(gothicGenProgram(), fakeServices()); }

    // Dialog titles and texts are recorded in code page 932, so the expected UTF-8 strings are
    // converted before they are compared.
    void expectDialog(std::size_t index, const char* utf8Title, MessageIcon icon,
                      const std::string& utf8Text) {
        ASSERT_LT(index, dialogs.dialogs().size());
        const RecordedDialog& dialog = dialogs.dialogs()[index];
        EXPECT_EQ(dialog.title, cp932FromUtf8(utf8Title));
        EXPECT_EQ(dialog.icon, icon);
        EXPECT_EQ(dialog.text, cp932FromUtf8(utf8Text));
    }

    ScratchDirectory scratch;
    DialogRecorder dialogs{MessageAnswer::ok};
};

// One row per job input, with the size and hex digest read from the headers of 101 and 102, then
// the closing line.
const std::string kGothicSummary =
    "lumora.ttc  ver5.00\n"
    "  サイズ: 8123456バイト\n"
    "  MD5: 00112233445566778899aabbccddeeff\n"
    "\n"
    "lumorab.ttc ver5.00\n"
    "  サイズ: 7800000バイト\n"
    "  MD5: ffeeddccbbaa99887766554433221100\n"
    "\n"
    "から TavrinGothic 5.00+ rev1 を生成します.";

const std::string kConsoleSummary =
    "lumora.ttc  ver5.00\n"
    "  サイズ: 8123456バイト\n"
    "  MD5: 00112233445566778899aabbccddeeff\n"
    "\n"
    "から TavrinConsole 5.00+ rev1 を生成します.";

// The summary already shows both headers, so both payloads are fetched before it. The jobs run in
// table order only after OK, and an information dialog that asks nothing follows.
TEST_F(DriverTest, GothicFetchesConfirmsRunsInOrderAndCompletes) {
    EXPECT_EQ(runGothic(), kExitNormal);
    EXPECT_EQ(driverFakes().fetched, (std::vector<std::uint16_t>{101, 102}));
    ASSERT_EQ(driverFakes().jobs.size(), 2u);
    EXPECT_EQ(driverFakes().jobs[0].payloadId, 101);
    EXPECT_EQ(driverFakes().jobs[0].inputName, "lumora.ttc");
    EXPECT_EQ(driverFakes().jobs[0].outputName, "TavrinGothic.ttc");
    EXPECT_EQ(driverFakes().jobs[1].payloadId, 102);
    EXPECT_EQ(driverFakes().jobs[1].inputName, "lumorab.ttc");
    EXPECT_EQ(driverFakes().jobs[1].outputName, "TavrinGothicB.ttc");

    ASSERT_EQ(dialogs.dialogs().size(), 2u);
    expectDialog(0, "Tavrin_gen", MessageIcon::question, kGothicSummary);
    EXPECT_TRUE(dialogs.dialogs()[0].asksOkCancel);
    expectDialog(1, "info", MessageIcon::information, "正常終了");
    EXPECT_FALSE(dialogs.dialogs()[1].asksOkCancel);
}

TEST_F(DriverTest, ConsoleSummaryNamesOneInput) {
    EXPECT_EQ(runGenerator(consoleGenProgram(), fakeServices()), kExitNormal);
    EXPECT_EQ(driverFakes().fetched, (std::vector<std::uint16_t>{103}));
    ASSERT_EQ(driverFakes().jobs.size(), 1u);
    EXPECT_EQ(driverFakes().jobs[0].payloadId, 103);
    EXPECT_EQ(driverFakes().jobs[0].inputName, "lumora.ttc");
    EXPECT_EQ(driverFakes().jobs[0].outputName, "TavrinConsole.ttf");
    ASSERT_EQ(dialogs.dialogs().size(), 2u);
    expectDialog(0, "Tavrin_gen", MessageIcon::question, kConsoleSummary);
    expectDialog(1, "info", MessageIcon::information, "正常終了");
}

// A size of -1 is printed with its sign, not as a large unsigned number.
TEST_F(DriverTest, SummaryShowsNegativeAndZeroSizesAsSignedDecimals) {
    const std::uint8_t zeros[16] = {};
    driverFakes().payloads[103] = headerOnlyPayload(-1, zeros);
    runGenerator(consoleGenProgram(), fakeServices());
    expectDialog(0, "Tavrin_gen", MessageIcon::question,
                 "lumora.ttc  ver5.00\n  サイズ: -1バイト\n  MD5: 00000000000000000000000000000000"
                 "\n\nから TavrinConsole 5.00+ rev1 を生成します.");
}

TEST_F(DriverTest, DecliningTheSummaryRunsNothingAndExitsOne) {
    // The test reads its dialogs from this later recorder, which answers Cancel, rather than from
    // the fixture's.
    DialogRecorder declining(MessageAnswer::cancel);
    EXPECT_EQ(runGothic(), kExitDeclined);
    EXPECT_TRUE(driverFakes().jobs.empty());
    ASSERT_EQ(declining.dialogs().size(), 1u) << "no completion after a cancel";
    EXPECT_TRUE(declining.dialogs()[0].asksOkCancel);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "no file touched";
}

// The fake hands the listed statuses to the jobs in turn. A failing first job ends the run before
// the second starts, and the exit is still normal.
TEST_F(DriverTest, FailedFirstJobStopsTheRun) {
    driverFakes().statuses = {kJobInputOpenFailed};
    EXPECT_EQ(runGothic(), kExitNormal);
    ASSERT_EQ(driverFakes().jobs.size(), 1u) << "the second job never starts";
    ASSERT_EQ(dialogs.dialogs().size(), 1u) << "only the summary; the job shows its own error";
}

TEST_F(DriverTest, FailedSecondJobExitsNormallyWithoutCompletion) {
    driverFakes().statuses = {kJobSucceeded, kJobInputMismatch};
    EXPECT_EQ(runGothic(), kExitNormal);
    EXPECT_EQ(driverFakes().jobs.size(), 2u);
    EXPECT_EQ(dialogs.dialogs().size(), 1u);
}

// Whatever a job fails with, it has shown its own message and the run ends
// there: no later job starts and no completion follows, with exit status 0.
TEST_F(DriverTest, EveryJobFailureStopsTheRunTable) {
    // All nine failure statuses.
    const JobStatus failures[] = {
        kJobInputOpenFailed,   kJobInputMismatch,       kJobInputReadFailed,
        kJobWriteFailed,       kJobStagingCreateFailed, kJobStagingOpenFailed,
        kJobDecoderOpenFailed, kJobPatchReadFailed,     kJobOutputCreateFailed};
    for (const JobStatus failure : failures) {
        SCOPED_TRACE(failure);
        // The fakes and recorder are reset only in SetUp, once per test, so each pass of the loop
        // clears them itself.
        driverFakes().jobs.clear();
        dialogs.clear();
        driverFakes().statuses = {failure};
        EXPECT_EQ(runGothic(), kExitNormal);
        ASSERT_EQ(driverFakes().jobs.size(), 1u) << "the second job never starts";
        EXPECT_EQ(driverFakes().jobs[0].inputName, "lumora.ttc");
        ASSERT_EQ(dialogs.dialogs().size(), 1u) << "only the summary";
        expectDialog(0, "Tavrin_gen", MessageIcon::question, kGothicSummary);

        driverFakes().jobs.clear();
        dialogs.clear();
        // Here the first job succeeds so that the failure comes from the last job, where a
        // completion dialog would otherwise follow.
        driverFakes().statuses = {kJobSucceeded, failure};
        EXPECT_EQ(runGothic(), kExitNormal);
        ASSERT_EQ(driverFakes().jobs.size(), 2u);
        EXPECT_EQ(driverFakes().jobs[1].inputName, "lumorab.ttc");
        ASSERT_EQ(dialogs.dialogs().size(), 1u) << "no completion after a failed last job";
        expectDialog(0, "Tavrin_gen", MessageIcon::question, kGothicSummary);
    }
}

// Every payload is fetched before the summary, so the missing second one is found only after both
// are asked for, and no job runs.
TEST_F(DriverTest, MissingSecondPayloadSaysDamagedOnceAndShowsNoSummary) {
    driverFakes().payloads.erase(102);
    EXPECT_EQ(runGothic(), kExitNormal);
    EXPECT_EQ(driverFakes().fetched, (std::vector<std::uint16_t>{101, 102}));
    EXPECT_TRUE(driverFakes().jobs.empty());
    ASSERT_EQ(dialogs.dialogs().size(), 1u);
    expectDialog(0, "エラー", MessageIcon::error, "このEXEが壊れています.");
}

// A missing first payload stops the fetching at once: 102 is never asked for.
TEST_F(DriverTest, MissingFirstPayloadFetchesNoFurther) {
    driverFakes().payloads.erase(101);
    EXPECT_EQ(runGothic(), kExitNormal);
    EXPECT_EQ(driverFakes().fetched, (std::vector<std::uint16_t>{101}));
    EXPECT_EQ(dialogs.dialogs().size(), 1u);
}

TEST_F(DriverTest, SummaryThatWouldNotFitIsRefused) {
    // 213 bytes of text, an 11-character size and 32 hex digits: 256 bytes,
    // one more than the buffer holds beside its terminator.
    static const std::string longTemplate =
        std::string(213, 'x') + "%d" +
        "%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x";
    static const PatchJob jobs[] = {{103, "in", "out"}};
    const GeneratorProgram program{jobs, longTemplate.c_str()};
    const std::uint8_t zeros[16] = {};
    // -2147483647 - 1 is the smallest int. Written as -2147483648 it would not be an int, since
    // 2147483648 does not fit one. It prints as 11 characters.
    driverFakes().payloads[103] = headerOnlyPayload(-2147483647 - 1, zeros);
    EXPECT_EQ(runGenerator(program, fakeServices()), kExitNormal);
    EXPECT_TRUE(driverFakes().jobs.empty());
    ASSERT_EQ(dialogs.dialogs().size(), 1u);
    expectDialog(0, "エラー", MessageIcon::error, "このEXEが壊れています.");

    // The same template with a shorter size fits exactly (255 bytes).
    dialogs.clear();
    // Ten characters here: 213 + 10 + 32 = 255, so the summary is shown and the run completes with
    // two dialogs.
    driverFakes().payloads[103] = headerOnlyPayload(-214748364, zeros);
    EXPECT_EQ(runGenerator(program, fakeServices()), kExitNormal);
    ASSERT_EQ(dialogs.dialogs().size(), 2u);
    EXPECT_EQ(dialogs.dialogs()[0].text.size(), 255u);
}

// 35 bytes are too few for a header, so the driver stops before looking up 102.
TEST_F(DriverTest, FirstPayloadShorterThanItsHeaderStopsTheFetching) {
    driverFakes().payloads[101] = Bytes(35, 0);
    EXPECT_EQ(runGothic(), kExitNormal);
    EXPECT_EQ(driverFakes().fetched, (std::vector<std::uint16_t>{101})) << "no later lookup";
    EXPECT_TRUE(driverFakes().jobs.empty());
    ASSERT_EQ(dialogs.dialogs().size(), 1u);
    expectDialog(0, "エラー", MessageIcon::error, "このEXEが壊れています.");
}

// A table of exactly the largest row count runs every row in order and
// completes; one row more is a damaged executable before anything is fetched.
TEST_F(DriverTest, LargestSupportedTableRunsToCompletion) {
    // Each row is a size, a space, the sixteen digest fields and a newline. With every job on
    // payload 103, every row prints the same.
    std::string rowTemplate = "%d ";
    for (int i = 0; i < 16; ++i) {
        rowTemplate += "%02x";
    }
    rowTemplate += "\n";
    static const PatchJob jobs[] = {{103, "a.ttc", "A.ttc"},
                                    {103, "b.ttc", "B.ttc"},
                                    {103, "c.ttc", "C.ttc"},
                                    {103, "d.ttc", "D.ttc"},
                                    {103, "e.ttc", "E.ttc"}};
    // Five jobs, one more than the largest row count: the first four make the largest table, and
    // all five make one row too many.
    static_assert(std::size(jobs) == kMaxSummaryRows + 1);

    std::string summaryTemplate;
    for (std::size_t row = 0; row < kMaxSummaryRows; ++row) {
        summaryTemplate += rowTemplate;
    }
    const GeneratorProgram largest{std::span(jobs).first(kMaxSummaryRows), summaryTemplate.c_str()};
    EXPECT_EQ(runGenerator(largest, fakeServices()), kExitNormal);
    ASSERT_EQ(driverFakes().jobs.size(), kMaxSummaryRows);
    for (std::size_t row = 0; row < kMaxSummaryRows; ++row) {
        EXPECT_EQ(driverFakes().jobs[row].inputName, jobs[row].inputName);
        EXPECT_EQ(driverFakes().jobs[row].outputName, jobs[row].outputName);
    }
    ASSERT_EQ(dialogs.dialogs().size(), 2u);
    std::string oneRow = "8123456 00112233445566778899aabbccddeeff\n";
    EXPECT_EQ(dialogs.dialogs()[0].text, oneRow + oneRow + oneRow + oneRow);
    expectDialog(1, "info", MessageIcon::information, "正常終了");

    // Resetting the fakes also empties the payloads. That has no effect here, since the oversized
    // table is refused before any fetch.
    driverFakes() = DriverFakes{};
    dialogs.clear();
    summaryTemplate += rowTemplate;
    const GeneratorProgram tooLarge{jobs, summaryTemplate.c_str()};
    EXPECT_EQ(runGenerator(tooLarge, fakeServices()), kExitNormal);
    EXPECT_TRUE(driverFakes().fetched.empty());
    ASSERT_EQ(dialogs.dialogs().size(), 1u);
    expectDialog(0, "エラー", MessageIcon::error, "このEXEが壊れています.");
}

}  // namespace
