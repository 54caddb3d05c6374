// The selection stage on small constructed cases whose cheaper choice is
// plain: a changed byte inside one alignment, a short detour that the
// alignment covers with one difference, a stray match elsewhere that cannot
// pay for its control record, a short match of bytes that the extra stream
// already holds, and matches that must stay. Then the choice between two
// selected sets, stretch by stretch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/test_files.h"
#include "tools/mkpayload/byte_cost_model.h"
#include "tools/mkpayload/record_selection.h"
#include "tools/mkpayload/stretch_choice.h"

namespace {

using mkpayload::RecordPlan;
using mkpayload::RecordPlans;

// Checks that the plans describe `newFile`: the runs cover it exactly and in
// order, and every data run reads inside the old file (the bytes themselves
// are taken from the files when the streams are made).
void expectCoversNewFile(const Bytes& oldFile, const Bytes& newFile, const RecordPlans& plans) {
    std::int32_t position = 0;
    for (const RecordPlan& plan : plans) {
        EXPECT_EQ(plan.newStart, position);
        EXPECT_GE(plan.dataLength, 0);
        EXPECT_GE(plan.extraLength, 0);
        EXPECT_GE(plan.oldStart, 0);
        EXPECT_LE(plan.oldStart + plan.dataLength, static_cast<std::int32_t>(oldFile.size()));
        position += plan.dataLength + plan.extraLength;
    }
    EXPECT_EQ(position, static_cast<std::int32_t>(newFile.size()));
}

bool samePlans(const RecordPlans& a, const RecordPlans& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const RecordPlan& x, const RecordPlan& y) {
                          return x.newStart == y.newStart && x.oldStart == y.oldStart &&
                                 x.dataLength == y.dataLength && x.extraLength == y.extraLength;
                      });
}

struct SelectionCase {
    const char* name;
    Bytes oldFile;
    Bytes newFile;
    RecordPlans proposed;
    RecordPlans expected;
};

Bytes joined(std::initializer_list<Bytes> pieces) {
    Bytes all;
    for (const Bytes& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t length) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
}

std::vector<SelectionCase> selectionCases() {
    std::vector<SelectionCase> cases;
    const Bytes old = seededBytes(4000, 1);
    {
        // One byte changed inside a matching stretch: a difference byte costs
        // far less than an extra byte plus a second control record.
        Bytes changed = slice(old, 0, 2000);
        changed[1000] ^= 0x5a;
        cases.push_back({"changed_byte_links_the_alignment",
                         old,
                         changed,
                         {{0, 0, 1000, 1}, {1001, 1001, 999, 0}},
                         {{0, 0, 2000, 0}}});
    }
    {
        // Ten bytes found elsewhere in the old file that the current
        // alignment also pairs with nine equal bytes: staying on the
        // alignment costs one difference, the detour two control records.
        Bytes oldWithNearCopy = old;
        std::copy(old.begin() + 1000, old.begin() + 1010, oldWithNearCopy.begin() + 2500);
        oldWithNearCopy[2503] ^= 0x11;
        Bytes newFile = slice(oldWithNearCopy, 0, 2000);
        std::copy(oldWithNearCopy.begin() + 2500, oldWithNearCopy.begin() + 2510,
                  newFile.begin() + 1000);
        cases.push_back({"short_detour_stays_on_the_alignment",
                         oldWithNearCopy,
                         newFile,
                         {{0, 0, 1000, 0}, {1000, 2500, 10, 0}, {1010, 1010, 990, 0}},
                         {{0, 0, 2000, 0}}});
    }
    {
        // Six bytes of the old file far away amid unrelated bytes: as extra
        // bytes they cost about as much as six random bytes, well under a
        // control record with a seek of thousands.
        const Bytes newFile = joined(
            {slice(old, 0, 1000), seededBytes(1000, 2), slice(old, 3000, 6), seededBytes(994, 3)});
        cases.push_back({"stray_short_match_becomes_extra",
                         old,
                         newFile,
                         {{0, 0, 1000, 1000}, {2000, 3000, 6, 994}},
                         {{0, 0, 1000, 2000}}});
    }
    {
        // The same, but the match is 300 bytes: its control record pays.
        const Bytes newFile = joined({slice(old, 0, 1000), seededBytes(1000, 2),
                                      slice(old, 3000, 300), seededBytes(700, 3)});
        const RecordPlans plans = {{0, 0, 1000, 1000}, {2000, 3000, 300, 700}};
        cases.push_back({"long_match_stays", old, newFile, plans, plans});
    }
    {
        // Sixteen bytes of the old file far away, after 20,000 unrelated
        // bytes and a second alignment: as extra bytes they cost more than
        // a control record, so the match stays...
        const Bytes newFile =
            joined({slice(old, 0, 1000), seededBytes(20000, 2), slice(old, 1500, 500),
                    seededBytes(300, 3), slice(old, 3000, 16), seededBytes(684, 4)});
        const RecordPlans plans = {
            {0, 0, 1000, 20000}, {21000, 1500, 500, 300}, {21800, 3000, 16, 684}};
        cases.push_back({"short_match_of_unseen_bytes_stays", old, newFile, plans, plans});
    }
    {
        // ...but where the extra bytes already kept hold the same sixteen,
        // bzip2 writes the repeat for a few bits and the record does not pay.
        // (One byte of context sees no repeat: among 20,000 unrelated bytes
        // each pair of bytes has turned up about once.)
        Bytes unrelated = seededBytes(20000, 2);
        std::copy(old.begin() + 3000, old.begin() + 3016, unrelated.begin() + 10000);
        const Bytes newFile =
            joined({slice(old, 0, 1000), unrelated, slice(old, 1500, 500), seededBytes(300, 3),
                    slice(old, 3000, 16), seededBytes(684, 4)});
        cases.push_back({"short_match_of_kept_extra_bytes_becomes_extra",
                         old,
                         newFile,
                         {{0, 0, 1000, 20000}, {21000, 1500, 500, 300}, {21800, 3000, 16, 684}},
                         {{0, 0, 1000, 20000}, {21000, 1500, 500, 1000}}});
    }
    {
        // Two alignments separated by more unrelated bytes than a link may
        // cover: both records stay.
        const Bytes newFile =
            joined({slice(old, 0, 1000), seededBytes(600, 4), slice(old, 2000, 1000)});
        const RecordPlans plans = {{0, 0, 1000, 600}, {1600, 2000, 1000, 0}};
        cases.push_back({"long_gap_keeps_both_records", old, newFile, plans, plans});
    }
    {
        // Two stray matches amid bytes that the first alignment still pairs
        // with equal ones: each is cheaper as extra bytes than as a record,
        // and once both are dropped, carrying the alignment over the whole
        // stretch costs less than its extra bytes and a record.
        Bytes newFile = slice(old, 0, 2000);
        std::copy(old.begin() + 3000, old.begin() + 3007, newFile.begin() + 1002);
        std::copy(old.begin() + 3500, old.begin() + 3507, newFile.begin() + 1011);
        cases.push_back(
            {"dropped_strays_then_a_link",
             old,
             newFile,
             {{0, 0, 1000, 2}, {1002, 3000, 7, 2}, {1011, 3500, 7, 2}, {1020, 1020, 980, 0}},
             {{0, 0, 2000, 0}}});
    }
    return cases;
}

class Selection : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, KeepsTheCheaperRecords) {
    const SelectionCase& testCase = GetParam();
    expectCoversNewFile(testCase.oldFile, testCase.newFile, testCase.proposed);
    RecordPlans plans = testCase.proposed;
    std::vector<double> recordBits;
    const double bits =
        mkpayload::selectRecords(testCase.oldFile, testCase.newFile, plans, &recordBits);
    EXPECT_TRUE(samePlans(plans, testCase.expected));
    expectCoversNewFile(testCase.oldFile, testCase.newFile, plans);
    // The records' shares add up to the whole, and each holds at least its
    // control record.
    ASSERT_EQ(recordBits.size(), plans.size());
    double shares = 0;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        EXPECT_GE(recordBits[i], mkpayload::controlCostInBits(mkpayload::ControlRecord{
                                     plans[i].dataLength, plans[i].extraLength, 0}));
        shares += recordBits[i];
    }
    EXPECT_NEAR(shares, bits, 1e-6 * bits);
    // Selecting again finds nothing cheaper to change, and prices the
    // records about the same (the runs are learned in other pieces).
    RecordPlans again = plans;
    EXPECT_NEAR(mkpayload::selectRecords(testCase.oldFile, testCase.newFile, again), bits,
                8 + bits / 100);
    EXPECT_TRUE(samePlans(again, plans));
}

INSTANTIATE_TEST_SUITE_P(Cases, Selection, testing::ValuesIn(selectionCases()), CaseName());

struct StretchCase {
    const char* name;
    mkpayload::PricedPlans first;
    mkpayload::PricedPlans second;
    RecordPlans expected;
    double expectedBits;
};

std::vector<StretchCase> stretchCases() {
    return {
        // Both sets start records at 0, 100 and 200: each of the three
        // stretches comes from the set that prices it lower.
        {"each_stretch_from_the_cheaper_set",
         {{{0, 0, 100, 0}, {100, 500, 50, 50}, {200, 200, 100, 0}}, {10, 30, 5}},
         {{{0, 0, 100, 0}, {100, 100, 100, 0}, {200, 900, 100, 0}}, {12, 8, 20}},
         {{0, 0, 100, 0}, {100, 100, 100, 0}, {200, 200, 100, 0}},
         23},
        // Records that never start together after the first: one stretch,
        // the cheaper set whole, though its first record costs more.
        {"no_shared_start_takes_a_whole_set",
         {{{0, 0, 60, 0}, {60, 60, 90, 0}}, {10, 40}},
         {{{0, 0, 70, 0}, {70, 70, 80, 0}}, {20, 20}},
         {{0, 0, 70, 0}, {70, 70, 80, 0}},
         40},
        // A set may hold several records where the other holds one.
        {"stretches_of_several_records",
         {{{0, 0, 10, 0}, {10, 40, 10, 0}, {20, 80, 10, 0}, {30, 30, 10, 0}}, {3, 3, 3, 4}},
         {{{0, 0, 30, 0}, {30, 300, 10, 0}}, {10, 1}},
         {{0, 0, 10, 0}, {10, 40, 10, 0}, {20, 80, 10, 0}, {30, 300, 10, 0}},
         10},
        {"a_tie_takes_the_first",
         {{{0, 0, 100, 0}}, {7}},
         {{{0, 5, 100, 0}}, {7}},
         {{0, 0, 100, 0}},
         7},
        // Sets that do not start at the same place are not mixed.
        {"sets_that_start_apart_are_not_mixed",
         {{{0, 0, 50, 0}, {50, 50, 50, 0}}, {1, 9}},
         {{{5, 0, 45, 0}, {50, 500, 50, 0}}, {6, 1}},
         {{5, 0, 45, 0}, {50, 500, 50, 0}},
         7},
        {"empty_sets", {}, {}, {}, 0},
    };
}

class Stretches : public testing::TestWithParam<StretchCase> {};

TEST_P(Stretches, TakeTheCheaperSetBetweenSharedStarts) {
    const StretchCase& testCase = GetParam();
    RecordPlans taken = {{1, 2, 3, 4}};  // replaced, not appended to
    EXPECT_DOUBLE_EQ(mkpayload::takeCheaperStretches(testCase.first, testCase.second, taken),
                     testCase.expectedBits);
    EXPECT_TRUE(samePlans(taken, testCase.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, Stretches, testing::ValuesIn(stretchCases()), CaseName());

TEST(ControlCost, GrowsWithTheFieldsMagnitudes) {
    const double small = mkpayload::controlCostInBits({10, 0, 0});
    EXPECT_LT(small, mkpayload::controlCostInBits({10, 0, -300}));
    EXPECT_LT(mkpayload::controlCostInBits({10, 0, -300}),
              mkpayload::controlCostInBits({10, 0, -3000000}));
    EXPECT_LT(small, mkpayload::controlCostInBits({100000, 5, 0}));
}

// Bytes the model has seen often cost less than bytes it has never seen.
TEST(ByteCostModel, LearnsWhatIsCommon) {
    mkpayload::ByteCostModel model;
    const double firstPass = mkpayload::learnBytes(model, Bytes(1000, 0), 0);
    const double zeroCost = mkpayload::costInBits(model, Bytes(100, 0), 0);
    const double unseenCost = mkpayload::costInBits(model, Bytes(100, 0x77), 0);
    EXPECT_LT(zeroCost, 10.0);     // well under a bit per byte
    EXPECT_GT(unseenCost, 700.0);  // about eight bits or more per byte
    EXPECT_LT(firstPass, 8.0 * 1000 / 4);
}

// Learning a run returns what its bytes cost as they were learned one by one.
TEST(ByteCostModel, LearningPricesEachByteBeforeCountingIt) {
    const Bytes bytes = seededBytes(3000, 5);
    mkpayload::ByteCostModel byteByByte;
    double expected = 0;
    std::uint8_t context = 0;
    for (const std::uint8_t byte : bytes) {
        expected += mkpayload::costInBits(byteByByte, Bytes(1, byte), context);
        mkpayload::learnBytes(byteByByte, Bytes(1, byte), context);
        context = byte;
    }
    mkpayload::ByteCostModel model;
    EXPECT_NEAR(mkpayload::learnBytes(model, bytes, 0), expected, 1e-6);
    EXPECT_EQ(model.pairCounts, byteByByte.pairCounts);
    EXPECT_EQ(model.total, 3000U);
}

// A byte's price follows the model's counts as they are, also after a
// context's counts were halved at their limit: the order-1 estimate,
// log2(context total + 4) - log2(pair count + 4 * overall share), within
// the fast logarithm's error.
TEST(ByteCostModel, PricesFromTheCurrentCounts) {
    mkpayload::ByteCostModel model;
    // Context 0 sees 70,000 bytes, past the 65,536 at which its counts
    // are halved; context 1 a few.
    Bytes bytes;
    for (std::size_t i = 0; i < 70000; ++i) {
        bytes.push_back(0);
        bytes.push_back(static_cast<std::uint8_t>(1 + i % 3));
    }
    mkpayload::learnBytes(model, bytes, 0);
    ASSERT_LT(model.contextTotals[0], 65536U);
    for (const auto& [context, byte] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
             {0, 1}, {0, 3}, {0, 0}, {0, 200}, {1, 0}, {1, 2}, {200, 0}, {200, 5}}) {
        const double overall = (model.byteCounts[byte] + 0.5) / (model.total + 128.0);
        const double expected =
            std::log2(model.contextTotals[context] + 4.0) -
            std::log2(model.pairCounts[std::size_t{context} << 8 | byte] + 4.0 * overall);
        EXPECT_NEAR(mkpayload::costInBits(model, Bytes(1, byte), context), expected, 0.02)
            << int{context} << " then " << int{byte};
    }
}

// A predicting model learns the same counts, and learning returns the same
// order-1 prices, as one that does not predict.
TEST(PredictingModel, LearnsAsTheOrderOneModelDoes) {
    const Bytes bytes = joined({seededBytes(3000, 31), seededBytes(500, 31), Bytes(300, 0)});
    mkpayload::ByteCostModel plain;
    mkpayload::ByteCostModel predicting;
    mkpayload::startPredicting(predicting, bytes.size());
    EXPECT_EQ(mkpayload::learnBytes(predicting, bytes, 0), mkpayload::learnBytes(plain, bytes, 0));
    EXPECT_EQ(predicting.pairCounts, plain.pairCounts);
}

// A stretch the model has learned costs a fraction of its order-1 price
// when it comes again; bytes it has not seen in that order get no credit.
TEST(PredictingModel, CreditsRepeatsOnly) {
    const Bytes learned = seededBytes(3000, 31);
    mkpayload::ByteCostModel plain;
    mkpayload::ByteCostModel predicting;
    // Room enough that the stretch's contexts hardly ever share a slot.
    mkpayload::startPredicting(predicting, learned.size() * 16);
    mkpayload::learnBytes(plain, learned, 0);
    mkpayload::learnBytes(predicting, learned, 0);

    const Bytes repeat = slice(learned, 1000, 200);
    const double repeatPlain = mkpayload::costInBits(plain, repeat, learned[999]);
    EXPECT_GT(repeatPlain, 200 * 3.0);  // random bytes: several bits each
    EXPECT_LT(mkpayload::costInBits(predicting, repeat, learned[999]), repeatPlain / 4);

    const Bytes unseen = seededBytes(200, 32);
    EXPECT_GT(mkpayload::costInBits(predicting, unseen, 0),
              mkpayload::costInBits(plain, unseen, 0));
}

namespace resumed {

// A model that has learned something of every kind, so that prices differ
// from byte to byte. It has also learned the start of the random run below,
// which a predicting model then credits: a pricing meets both kinds.
mkpayload::ByteCostModel learnedModel(bool predicting = false) {
    mkpayload::ByteCostModel model;
    if (predicting) {
        mkpayload::startPredicting(model, 6000);
    }
    mkpayload::learnBytes(model, seededBytes(5000, 21), 0);
    mkpayload::learnBytes(model, Bytes(300, 0), 0);
    mkpayload::learnBytes(model, seededBytes(300, 23), 0);
    return model;
}

struct ResumeCase {
    const char* name;
    Bytes run;
    std::vector<std::size_t> steps;  // the run's length at each pricing
};

std::vector<ResumeCase> resumeCases() {
    Bytes mixed = seededBytes(400, 22);
    // A run of zeros that the first pricing's end cuts inside its tail, one
    // that it cuts before the tail starts, and one that starts at a cut.
    mixed.insert(mixed.begin() + 100, 60, 0);
    mixed.insert(mixed.begin() + 250, 3, 7);
    Bytes zeros(500, 0);
    return {
        {"random_bytes", seededBytes(1000, 23), {1, 17, 400, 1000}},
        {"repeat_cut_in_its_tail", mixed, {130, 463}},
        {"repeat_cut_before_its_tail", mixed, {102, 252, 463}},
        {"repeat_starting_at_the_cut", mixed, {100, 463}},
        {"one_long_repeat", zeros, {2, 5, 40, 500}},
    };
}

class ResumedPricing : public testing::TestWithParam<ResumeCase> {};

// Pricing a run that grows, each time on from where the last pricing
// stopped, comes to what pricing the whole run at once does.
TEST_P(ResumedPricing, EqualsPricingTheWholeRun) {
    const ResumeCase& c = GetParam();
    for (const bool predicting : {false, true}) {
        SCOPED_TRACE(predicting ? "predicting" : "order 1");
        const mkpayload::ByteCostModel model = learnedModel(predicting);
        mkpayload::PriceCursor cursor;
        cursor.context = 9;
        for (const std::size_t length : c.steps) {
            mkpayload::continuePricing(model, {c.run.data(), nullptr, length}, cursor);
            EXPECT_EQ(cursor.at, length);
            const double whole = mkpayload::costInBits(model, {c.run.data(), nullptr, length}, 9);
            EXPECT_NEAR(cursor.bits, whole, 1e-9 * whole) << "after " << length << " bytes";
        }
    }
}

// A pricing stopped by its limit goes on under a higher one to the same
// decision as a fresh pricing under that limit.
TEST_P(ResumedPricing, StoppedByALimitGoesOnUnderAHigherOne) {
    const ResumeCase& c = GetParam();
    for (const bool predicting : {false, true}) {
        SCOPED_TRACE(predicting ? "predicting" : "order 1");
        const mkpayload::ByteCostModel model = learnedModel(predicting);
        const mkpayload::PricedRun run{c.run.data(), nullptr, c.run.size()};
        const double whole = mkpayload::costInBits(model, run, 0);
        mkpayload::PriceCursor cursor;
        for (const double share : {0.1, 0.5, 0.99, 1.01}) {
            const double limit = whole * share;
            mkpayload::continuePricing(model, run, cursor, limit);
            EXPECT_EQ(cursor.bits <= limit, share > 1.0) << "limit " << share;
            EXPECT_EQ(cursor.bits <= limit, mkpayload::costInBits(model, run, 0, limit) <= limit);
        }
        EXPECT_EQ(cursor.at, c.run.size());
        EXPECT_NEAR(cursor.bits, whole, 1e-9 * whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumedPricing, testing::ValuesIn(resumeCases()), CaseName());

// A data run is priced from the two files as its differences would be once
// written out, and learned the same way.
TEST(ByteCostModel, PricesDifferencesWithoutWritingThemOut) {
    const Bytes newBytes = seededBytes(2000, 24);
    Bytes oldBytes = newBytes;
    for (std::size_t i = 0; i < oldBytes.size(); i += 7) {
        oldBytes[i] = static_cast<std::uint8_t>(oldBytes[i] + i % 5);
    }
    Bytes differences(newBytes.size());
    for (std::size_t i = 0; i < newBytes.size(); ++i) {
        differences[i] = static_cast<std::uint8_t>(newBytes[i] - oldBytes[i]);
    }
    const mkpayload::PricedRun run{newBytes.data(), oldBytes.data(), newBytes.size()};
    const mkpayload::ByteCostModel model = learnedModel();
    EXPECT_EQ(mkpayload::costInBits(model, run, 3), mkpayload::costInBits(model, differences, 3));
    mkpayload::ByteCostModel fromFiles = learnedModel();
    mkpayload::ByteCostModel fromBytes = learnedModel();
    EXPECT_EQ(mkpayload::learnBytes(fromFiles, run, 3),
              mkpayload::learnBytes(fromBytes, differences, 3));
    EXPECT_EQ(fromFiles.pairCounts, fromBytes.pairCounts);
}

}  // namespace resumed

}  // namespace
