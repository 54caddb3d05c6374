#pragma once

#include <bzlib.h>
#include <gtest/gtest.h>

#include <span>

#include "tests/support/test_files.h"

// One bzip2 stream decoded whole by libbzip2, which checks every block's CRC
// and the stream's: the tests' judge of what the maker's encoders write.
// Empty, with a failed expectation, when libbzip2 refuses the stream.
inline Bytes decodedByLibbzip2(std::span<const std::uint8_t> stream, std::size_t expectedSize) {
    Bytes out(expectedSize + 1);
    auto size = static_cast<unsigned int>(out.size());
    const int status = BZ2_bzBuffToBuffDecompress(
        reinterpret_cast<char*>(out.data()), &size,
        reinterpret_cast<char*>(const_cast<std::uint8_t*>(stream.data())),
        static_cast<unsigned int>(stream.size()), 0, 0);
    EXPECT_EQ(status, BZ_OK);
    out.resize(status == BZ_OK ? size : 0);
    return out;
}
