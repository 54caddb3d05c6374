// The payload maker's own bzip2 encoder, checked against libbzip2's decoder
// (which verifies every block's CRC and the stream's) and, for its pieces,
// against plain byte-by-byte models written here.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/mkpayload/generated_inputs.h"
#include "tests/mkpayload/library_decode.h"
#include "tests/mkpayload/own_encoder.h"
#include "tests/support/case_name.h"
#include "tests/support/payload_builder.h"
#include "tests/support/test_files.h"
#include "tools/mkpayload/bzip2_block.h"
#include "tools/mkpayload/bzip2_encoder.h"
#include "tools/mkpayload/stream_compression.h"

namespace {

Bytes runs(std::initializer_list<std::pair<std::uint8_t, std::size_t>> list) {
    Bytes bytes;
    for (const auto& [byte, count] : list) {
        bytes.insert(bytes.end(), count, byte);
    }
    return bytes;
}

Bytes periodic(const Bytes& period, std::size_t copies) {
    Bytes bytes;
    for (std::size_t i = 0; i < copies; ++i) {
        bytes.insert(bytes.end(), period.begin(), period.end());
    }
    return bytes;
}

// Runs of 1 to 8 bytes, each of a byte unlike the one before.
Bytes shortRuns(std::size_t size, std::uint32_t seed) {
    const Bytes choices = seededBytes(size, seed);
    Bytes bytes;
    bytes.reserve(size + 8);
    std::uint8_t previous = 0;
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        const auto byte = static_cast<std::uint8_t>(previous + 1 + choices[i] % 255);
        bytes.insert(bytes.end(), std::size_t{choices[i]} % 8 + 1, byte);
        previous = byte;
    }
    return bytes;
}

struct EncoderCase {
    const char* name;
    Bytes input;
};

std::vector<EncoderCase> encoderCases() {
    Bytes mixed = seededBytes(20000, 41);
    const Bytes zeros = zerosWithChanges(300000, 997, 42);
    mixed.insert(mixed.end(), zeros.begin(), zeros.end());
    return {
        {"empty", {}},
        {"one_byte", {0x42}},
        // A run is written as is up to three bytes, as four bytes and a count
        // from four, and split at 255.
        {"runs_around_the_limits",
         runs({{7, 3}, {8, 4}, {7, 5}, {0, 255}, {1, 256}, {0, 259}, {2, 510}, {3, 511}})},
        {"one_long_run", Bytes(100000, 0xab)},
        // Blocks that repeat with a short period: many rotations are equal.
        {"period_two", periodic({'a', 'b'}, 5000)},
        {"period_seven", periodic({1, 2, 1, 2, 1, 1, 3}, 3000)},
        {"every_byte_value", seededBytes(70000, 43)},
        {"zeros_with_changes", zerosWithChanges(2000000, 331, 44)},
        {"text_then_runs", mixed},
        // More than one block: over 900,000 bytes survive the first stage,
        // and in the second case runs of every length meet the block's end.
        {"three_blocks", seededBytes(2000000, 45)},
        {"short_runs_over_two_blocks", shortRuns(1500000, 50)},
    };
}

class Bzip2Encoder : public testing::TestWithParam<EncoderCase> {};

// Whatever the pieces it is fed in, the encoder writes the same stream,
// and libbzip2 decodes it to the input.
TEST_P(Bzip2Encoder, LibraryDecodesTheInputFromAnyPieces) {
    const Bytes& input = GetParam().input;
    const std::vector<std::uint8_t> whole = encodedInPieces(input, input.size() + 1);
    EXPECT_EQ(decodedByLibbzip2(whole), input);
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        if (input.size() > 300000 && pieceSize == 1) {
            continue;  // byte by byte is slow and proves no more on large inputs
        }
        EXPECT_EQ(encodedInPieces(input, pieceSize), whole) << "pieces of " << pieceSize;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Bzip2Encoder, testing::ValuesIn(encoderCases()), CaseName());

// An encoder started again begins a new stream: nothing of the one before,
// its blocks or its CRC, carries over into the next.
TEST(Bzip2EncoderRestart, WritesTheStreamAFreshEncoderWrites) {
    const Bytes first = seededBytes(1000000, 46);  // two blocks, a stream CRC of both
    const Bytes second = seededBytes(50000, 47);
    mkpayload::Bzip2Encoder encoder;
    mkpayload::startBzip2(encoder);
    mkpayload::appendToBzip2(encoder, first);
    EXPECT_EQ(decodedByLibbzip2(mkpayload::finishBzip2(encoder)), first);
    mkpayload::startBzip2(encoder);
    mkpayload::appendToBzip2(encoder, second);
    const std::vector<std::uint8_t> again = mkpayload::finishBzip2(encoder);
    EXPECT_FALSE(encoder.failed);
    EXPECT_EQ(again, encodedInPieces(second, second.size()));
    EXPECT_EQ(decodedByLibbzip2(again), second);
}

// The CRC of a run, eight bytes at a step, is the CRC of its bytes one by
// one (bzip2's CRC-32: polynomial 04c11db7, most significant bit first).
TEST(Bzip2Crc, OfRepeatsMatchesTheBitwiseDefinition) {
    auto bitwise = [](std::uint32_t crc, std::uint8_t byte, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            crc ^= std::uint32_t{byte} << 24;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 0x80000000u) != 0 ? crc << 1 ^ 0x04c11db7u : crc << 1;
            }
        }
        return crc;
    };
    for (const std::uint8_t byte : {0x00, 0x01, 0x80, 0xff, 0x5a}) {
        for (const std::size_t count : {0, 1, 7, 8, 9, 16, 255, 1000}) {
            EXPECT_EQ(mkpayload::crcOfRepeats(0xffffffffu, byte, count),
                      bitwise(0xffffffffu, byte, count))
                << "byte " << int{byte} << " x " << count;
        }
    }
    // "123456789" is CRC-32/BZIP2's check string: its CRC is fc891918.
    std::uint32_t crc = 0xffffffffu;
    for (const char c : std::string("123456789")) {
        crc = mkpayload::crcOfRepeats(crc, static_cast<std::uint8_t>(c), 1);
    }
    EXPECT_EQ(~crc, 0xfc891918u);
}

std::size_t blockBits(const Bytes& block, int tableCount) {
    mkpayload::BitWriter out;
    EXPECT_TRUE(mkpayload::writeBzip2Block(block, 0, out, tableCount));
    return out.bytes.size() * 8 + static_cast<std::size_t>(out.count);
}

// `kinds` stretches of `each` bytes, each drawn from a range of values of
// its own, wider from stretch to stretch: their contexts sort apart, so the
// block's symbols come in as many kinds, each best coded by a table of its
// own while the tables' cost allows.
Bytes stretchesOfKinds(int kinds, std::size_t each, std::uint32_t seed) {
    const Bytes draws = seededBytes(each * static_cast<std::size_t>(kinds), seed);
    Bytes bytes(draws.size());
    for (std::size_t i = 0; i < draws.size(); ++i) {
        const auto kind = static_cast<int>(i / each);
        bytes[i] = static_cast<std::uint8_t>(40 * kind + draws[i] % (2 + 6 * kind));
    }
    return bytes;
}

// A block below 100,000 symbols takes the count of code tables that writes
// it shortest, whichever of 2 to 6 that is; a larger one takes six.
TEST(Bzip2Tables, TakeTheCountThatWritesTheBlockShortest) {
    struct Case {
        const char* name;
        Bytes block;
        int bestCount;  // of the fixture, checked first
    };
    const Case small[] = {
        {"random", seededBytes(300, 60), 2},
        {"three_kinds", stretchesOfKinds(3, 2000, 73), 3},
        {"four_kinds", stretchesOfKinds(4, 2000, 74), 4},
        {"five_kinds", stretchesOfKinds(5, 2000, 74), 5},
        {"five_larger_kinds", stretchesOfKinds(5, 5000, 75), 6},
    };
    for (const Case& c : small) {
        SCOPED_TRACE(c.name);
        std::size_t fewest = SIZE_MAX;
        int best = 0;
        for (int count = mkpayload::kFewestTables; count <= mkpayload::kMostTables; ++count) {
            if (const std::size_t bits = blockBits(c.block, count); bits < fewest) {
                fewest = bits;
                best = count;
            }
        }
        ASSERT_EQ(best, c.bestCount) << "the fixture changed";
        EXPECT_EQ(blockBits(c.block, 0), fewest);
    }
    // 200,000 symbols of random bytes, which fewer tables would write shorter.
    const Bytes large = seededBytes(200000, 64);
    ASSERT_LT(blockBits(large, 5), blockBits(large, 6)) << "the fixture changed";
    EXPECT_EQ(blockBits(large, 0), blockBits(large, 6));
}

// The block is sorted from its least rotation; checked against trying every
// rotation, on short strings of two or three letters, which repeat often.
TEST(Bzip2LeastRotation, IsTheFirstPlaceOfTheLeastRotation) {
    const Bytes letters = seededBytes(20000, 51);
    std::size_t used = 0;
    for (int length = 1; length <= 12; ++length) {
        for (int sample = 0; sample < 100; ++sample) {
            Bytes bytes(static_cast<std::size_t>(length));
            for (std::uint8_t& byte : bytes) {
                byte = static_cast<std::uint8_t>('a' + letters[used++ % letters.size()] %
                                                           (length % 2 + 2));
            }
            auto rotation = [&](std::size_t start) {
                Bytes rotated(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
                rotated.insert(rotated.end(), bytes.begin(),
                               bytes.begin() + static_cast<std::ptrdiff_t>(start));
                return rotated;
            };
            std::size_t least = 0;
            for (std::size_t start = 1; start < bytes.size(); ++start) {
                if (rotation(start) < rotation(least)) {
                    least = start;
                }
            }
            EXPECT_EQ(mkpayload::leastRotation(bytes), least)
                << std::string(bytes.begin(), bytes.end());
        }
    }
    EXPECT_EQ(mkpayload::leastRotation(Bytes{}), 0U);
}

// The reason the maker has no other bzip2 encoder: on runs and on bytes of
// a few kinds, large and small, its streams are no larger than libbzip2's
// (and libbzip2 reads them back). Random bytes, which neither compresses,
// are no exception when small; over two blocks libbzip2's stream came out
// 88 bytes (0.007 %) smaller.
TEST(Bzip2AgainstLibbzip2, WritesNoLargerStreams) {
    struct Case {
        const char* name;
        Bytes input;
    };
    const Case cases[] = {
        {"random_small", seededBytes(1000, 80)},
        {"runs", zerosWithChanges(2000000, 13, 82)},
        {"short_runs_two_blocks", shortRuns(1200000, 83)},
        {"kinds_small", stretchesOfKinds(4, 2000, 84)},
        {"kinds_large", stretchesOfKinds(6, 100000, 85)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> own = encodedInPieces(c.input, c.input.size() + 1);
        EXPECT_LE(own.size(), bzip2Compress(c.input).size());
        EXPECT_EQ(decodedByLibbzip2(own), c.input);
    }
}

}  // namespace
