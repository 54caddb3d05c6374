/*
 * Covers the summary formatter and the checks made on a summary template. formatSummary fills a
 * fixed buffer from a template with a decimal size and sixteen two-digit hex fields per header
 * row, and leaves an empty string when given more rows than it takes. summaryTemplateShape counts
 * a template's fields and the longest text it can produce. summaryTemplateFits uses that shape to
 * decide whether the fields match the rows and the text fits the buffer. summaryNamesInputsInOrder
 * checks that the template's rows begin with the jobs' input names in job order.
 */
#include "frontend/summary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

TEST(Summary, FormatsEachRowsSizeAndDigest) {
    PayloadHeader headers[2]{};
    headers[0].oldsize = 42;
    headers[1].oldsize = -7;
    for (int i = 0; i < 16; ++i) {
        headers[0].oldmd5[i] = static_cast<std::uint8_t>(i);
        headers[1].oldmd5[i] = static_cast<std::uint8_t>(0xf0 + i);
    }
    std::array<char, kSummaryBufferSize> out{};
    const char* summaryTemplate =
        "%d:%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x/"
        "%d:%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x";
    ASSERT_TRUE(formatSummary(out, summaryTemplate, headers));
    EXPECT_STREQ(out.data(),
                 "42:000102030405060708090a0b0c0d0e0f/-7:f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
}

// One header more than kMaxSummaryRows is refused, and the first byte becomes the terminator, so
// the buffer holds an empty string instead of the stale x.
TEST(Summary, RefusesMoreRowsThanTheFormatterTakes) {
    PayloadHeader headers[kMaxSummaryRows + 1]{};
    std::array<char, kSummaryBufferSize> out{};
    out[0] = 'x';
    EXPECT_FALSE(formatSummary(out, "%d", headers));
    EXPECT_EQ(out[0], '\0');
}

TEST(Summary, TemplateShapeCountsFieldsAndWorstCase) {
    // Worst case: 2 for ab, 11 for the longest int, 1 for c, 2 for each hex field, and 2 for %s
    // counted as its spelled characters, 20 in all.
    constexpr SummaryTemplateShape shape = summaryTemplateShape("ab%dc%02x%02x%s");
    EXPECT_EQ(shape.decimalFields, 1u);
    EXPECT_EQ(shape.hexFields, 2u);
    EXPECT_EQ(shape.otherConversions, 1u);
    EXPECT_EQ(shape.worstCaseLength, 2u + 11u + 1u + 4u + 2u);
}

struct FitCase {
    const char* name;
    std::string summaryTemplate;
    std::size_t rows;
    bool fits;
};

TEST(Summary, TemplateFitsTable) {
    // One row's worst case is 11 + 16 × 2 = 43 characters. Adding 212 more makes 255, the most the
    // buffer holds beside its terminator, and 213 is one too many. A single row's fields offered
    // for two rows do not match.
    const std::string row = "%d%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x";
    const FitCase cases[] = {
        {"one row", row, 1, true},
        {"two rows", row + row, 2, true},
        {"a field short", row, 2, false},
        {"a stray conversion", row + "%s", 1, false},
        {"longest text exactly fits", std::string(255 - 43, 'x') + row, 1, true},
        {"one byte too long", std::string(256 - 43, 'x') + row, 1, false},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(summaryTemplateFits(c.summaryTemplate.c_str(), c.rows), c.fits) << c.name;
    }
}

struct FieldSpellingCase {
    const char* name;
    const char* field;
    std::size_t hexFields;
    bool fits;
};

// A digest field is "%02x" and nothing else: spelled in upper case, with
// another width or none, it would show the MD5 otherwise than the summary
// promises, or longer than the buffer was proven to hold. Any other spelling
// is a stray conversion, and the template does not fit.
TEST(Summary, OnlyTwoLowerCaseHexDigitsMakeADigestFieldTable) {
    const FieldSpellingCase cases[] = {
        {"two lower-case digits", "%02x", 16, true},
        {"upper case", "%02X", 0, false},
        {"eight digits", "%08x", 0, false},
        {"twelve digits", "%12x", 0, false},
        {"no width", "%x", 0, false},
        {"a width without the zero", "%2x", 0, false},
        {"two decimal digits", "%02d", 0, false},
    };
    for (const FieldSpellingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string summaryTemplate = "size %d md5 ";
        for (int i = 0; i < 16; ++i) {
            summaryTemplate += c.field;
        }
        const SummaryTemplateShape shape = summaryTemplateShape(summaryTemplate.c_str());
        // %02d is never taken as a decimal field: whichever digest spelling is used, only the
        // template's one %d counts.
        EXPECT_EQ(shape.decimalFields, 1u);
        EXPECT_EQ(shape.hexFields, c.hexFields);
        EXPECT_EQ(summaryTemplateFits(summaryTemplate.c_str(), 1), c.fits);
    }
}

struct NamingCase {
    const char* name;
    const char* summaryTemplate;
    bool names;
};

// Each job's input name must begin its row exactly, in job order, one row per job. A longer name
// such as a.ttcx does not match a.ttc.
TEST(Summary, RowsNameTheJobsInputsInOrderTable) {
    const PatchJob jobs[] = {{101, "a.ttc", "A.ttc"}, {102, "ab.ttc", "B.ttc"}};
    const NamingCase cases[] = {
        {"both rows, then the closing line", "a.ttc  v1\n%d\n\nab.ttc v1\n%d\n\nmakes A", true},
        {"both rows and nothing after", "a.ttc  v1\n%d\n\nab.ttc v1\n%d", true},
        {"rows swapped", "ab.ttc v1\n%d\n\na.ttc  v1\n%d\n\nmakes A", false},
        {"a name that only begins the row's name", "a.ttcx v1\n%d\n\nab.ttc v1\n%d", false},
        {"a renamed input", "a.ttc  v1\n%d\n\nb.ttc v1\n%d", false},
        {"one row for two jobs", "a.ttc  v1\n%d", false},
    };
    for (const NamingCase& c : cases) {
        EXPECT_EQ(summaryNamesInputsInOrder(c.summaryTemplate, jobs), c.names) << c.name;
    }
}

}  // namespace
