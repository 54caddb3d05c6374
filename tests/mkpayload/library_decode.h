#pragma once

#include <gtest/gtest.h>

#include <span>

#include "tests/mkpayload/payload_inspection.h"
#include "tests/support/test_files.h"

// One bzip2 stream decoded whole by the payload inspection's decoder: the
// tests' judge of what the maker's encoders write. Empty, with a failed
// expectation, when the stream is refused.
inline Bytes decodedByLibbzip2(std::span<const std::uint8_t> stream) {
    Bytes out;
    const std::string problem = decompressWhole(stream, out);
    EXPECT_EQ(problem, "");
    return problem.empty() ? out : Bytes{};
}
