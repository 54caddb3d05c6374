// loadPayload over a stand-in for the table the build embeds in a program.
#include "frontend/payload_lookup.h"

#include <gtest/gtest.h>

#include "engine/patch_job.h"
#include "frontend/driver.h"
#include "platform/native/embedded_payloads.h"
#include "programs/gothic_gen/job_table.h"
#include "tests/support/cp932.h"
#include "tests/support/dialog_recorder.h"
#include "tests/support/payload_builder.h"
#include "tests/support/scratch_directory.h"

namespace {

// A sound payload built from a small recipe. It is static so the table below can point into its
// bytes for the whole run.
const Bytes& wholePayload() {
    static const Bytes payload = buildPayload(PayloadRecipe{{1, 2}, {{2, 0, 0}}, {1, 1}, {}, 2});
    return payload;
}

const Bytes& shorterThanItsHeaderClaims() {
    // The sound payload less its last byte.
    static const Bytes payload(wholePayload().begin(), wholePayload().end() - 1);
    return payload;
}

const Bytes& shorterThanAHeader() {
    // Only the first 35 bytes, too few to hold a header.
    static const Bytes payload(wholePayload().begin(), wholePayload().begin() + 35);
    return payload;
}

const Bytes& negativeNewsize() {
    static const Bytes payload = [] {
        Bytes damaged = wholePayload();
        damaged[12] = damaged[13] = damaged[14] = damaged[15] = 0xff;  // newsize -1
        return damaged;
    }();
    return payload;
}

// A second sound payload, unlike the first, under an id with a gap below it.
const Bytes& anotherWholePayload() {
    static const Bytes payload = buildPayload(PayloadRecipe{{3}, {{0, 1, 0}}, {}, {9}, 1});
    return payload;
}

}  // namespace

// Defines the table that loadPayload reads, in place of the one a build embeds. Ids 104 and 106
// are gaps, 100 and 108 lie just outside, and each damaged kind has an id of its own.
std::span<const EmbeddedPayload> embeddedPayloadTable() {
    static const EmbeddedPayload table[] = {
        {101, wholePayload().data(), wholePayload().size()},
        {102, shorterThanAHeader().data(), shorterThanAHeader().size()},
        {103, shorterThanItsHeaderClaims().data(), shorterThanItsHeaderClaims().size()},
        {105, negativeNewsize().data(), negativeNewsize().size()},
        {107, anotherWholePayload().data(), anotherWholePayload().size()},
    };
    return table;
}

namespace {

TEST(PayloadLookup, FindsAWholePayloadWithItsLength) {
    DialogRecorder dialogs;
    const std::optional<PatchPayload> payload = loadPayload(101);
    ASSERT_TRUE(payload.has_value());
    // The payload points at the table's bytes themselves, not a copy, and carries their full
    // length.
    EXPECT_EQ(payload->data(), wholePayload().data());
    EXPECT_EQ(payload->size(), wholePayload().size());
    EXPECT_TRUE(dialogs.dialogs().empty());
}

TEST(PayloadLookup, MissingTruncatedOrUnsoundPayloadMeansADamagedExecutable) {
    // 102 is too short for a header, 103 is one byte short, 104 is absent, and 105 has newsize -1.
    // Each yields no payload and exactly one error dialog.
    for (std::uint16_t id : {102, 103, 104, 105}) {
        SCOPED_TRACE(id);
        DialogRecorder dialogs;
        EXPECT_FALSE(loadPayload(id).has_value());
        ASSERT_EQ(dialogs.dialogs().size(), 1u);
        EXPECT_EQ(dialogs.dialogs()[0].text, cp932FromUtf8("このEXEが壊れています."));
        EXPECT_EQ(dialogs.dialogs()[0].title, cp932FromUtf8("エラー"));
        EXPECT_EQ(dialogs.dialogs()[0].icon, MessageIcon::error);
    }
}

TEST(PayloadLookup, GothicWithADamagedSecondPayloadStopsBeforeTheSummary) {
    ScratchDirectory scratch;
    DialogRecorder dialogs;
    // The gothic program with the real lookup and job runner: 101 loads but 102 is too short. Only
    // the damaged-executable error appears, never the summary, and no file is made.
    EXPECT_EQ(runGenerator(gothicGenProgram(), GeneratorServices{loadPayload, runPatchJob}),
              kExitNormal);
    ASSERT_EQ(dialogs.dialogs().size(), 1u);
    EXPECT_FALSE(dialogs.dialogs()[0].asksOkCancel);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// Each id is served its own block or nothing: an id the image lacks is never
// served a neighbour's payload, whichever side of it the neighbour lies, and
// a program would otherwise build one font from another font's patch.
struct LookupCase {
    std::uint16_t id;
    const Bytes* expected;  // nothing: the damaged-executable message
};

TEST(PayloadLookup, EachIdFindsItsOwnBlockOrNothingTable) {
    // 0 and 65535 are the ends of the id range. 104 and 106 have a neighbour on each side, and 100
    // and 108 have one on a single side.
    const LookupCase cases[] = {
        {0, nullptr},   {100, nullptr},   {101, &wholePayload()},
        {104, nullptr}, {106, nullptr},   {107, &anotherWholePayload()},
        {108, nullptr}, {65535, nullptr},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.id);
        DialogRecorder dialogs;
        const std::optional<PatchPayload> payload = loadPayload(c.id);
        if (c.expected != nullptr) {
            ASSERT_TRUE(payload.has_value());
            EXPECT_EQ(payload->data(), c.expected->data());
            // Contents are compared as well as the address.
            EXPECT_EQ(Bytes(payload->begin(), payload->end()), *c.expected);
            EXPECT_TRUE(dialogs.dialogs().empty());
        } else {
            EXPECT_FALSE(payload.has_value());
            ASSERT_EQ(dialogs.dialogs().size(), 1u);
            EXPECT_EQ(dialogs.dialogs()[0].text, cp932FromUtf8("このEXEが壊れています."));
        }
    }
}

}  // namespace
