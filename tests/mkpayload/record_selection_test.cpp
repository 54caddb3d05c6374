// The selection stage on small constructed cases whose cheaper choice is
// plain: a changed byte inside one alignment, a short detour that the
// alignment covers with one difference, a stray match elsewhere that cannot
// pay for its control record, and matches that must stay.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/test_files.h"
#include "tools/mkpayload/byte_cost_model.h"
#include "tools/mkpayload/record_selection.h"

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
        // Two alignments separated by more unrelated bytes than a link may
        // cover: both records stay.
        const Bytes newFile =
            joined({slice(old, 0, 1000), seededBytes(600, 4), slice(old, 2000, 1000)});
        const RecordPlans plans = {{0, 0, 1000, 600}, {1600, 2000, 1000, 0}};
        cases.push_back({"long_gap_keeps_both_records", old, newFile, plans, plans});
    }
    return cases;
}

class Selection : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, KeepsTheCheaperRecords) {
    const SelectionCase& testCase = GetParam();
    expectCoversNewFile(testCase.oldFile, testCase.newFile, testCase.proposed);
    RecordPlans plans = testCase.proposed;
    const double bits = mkpayload::selectRecords(testCase.oldFile, testCase.newFile, plans);
    EXPECT_TRUE(samePlans(plans, testCase.expected));
    expectCoversNewFile(testCase.oldFile, testCase.newFile, plans);
    // Selecting again finds nothing cheaper to change, and prices the
    // records about the same (the runs are learned in other pieces).
    RecordPlans again = plans;
    EXPECT_NEAR(mkpayload::selectRecords(testCase.oldFile, testCase.newFile, again), bits,
                8 + bits / 100);
    EXPECT_TRUE(samePlans(again, plans));
}

INSTANTIATE_TEST_SUITE_P(Cases, Selection, testing::ValuesIn(selectionCases()),
                         [](const testing::TestParamInfo<SelectionCase>& info) {
                             return std::string(info.param.name);
                         });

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

}  // namespace
