// The payload maker's own bzip2 encoder, checked against libbzip2's decoder
// (which verifies every block's CRC and the stream's) and, for its pieces,
// against plain byte-by-byte models written here.

#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mkpayload/library_decode.h"
#include "tests/support/test_files.h"
#include "tools/mkpayload/bzip2_block.h"
#include "tools/mkpayload/bzip2_encoder.h"
#include "tools/mkpayload/stream_compression.h"

namespace {

std::vector<std::uint8_t> encodedInPieces(const Bytes& input, std::size_t pieceSize) {
    mkpayload::Bzip2Encoder encoder;
    mkpayload::startBzip2(encoder);
    for (std::size_t at = 0; at < input.size(); at += pieceSize) {
        mkpayload::appendToBzip2(
            encoder, std::span(input).subspan(at, std::min(pieceSize, input.size() - at)));
    }
    std::vector<std::uint8_t> stream = mkpayload::finishBzip2(encoder);
    EXPECT_FALSE(encoder.failed);
    return stream;
}

Bytes runs(std::initializer_list<std::pair<std::uint8_t, std::size_t>> list) {
    Bytes bytes;
    for (const auto& [byte, count] : list) {
        bytes.insert(bytes.end(), count, byte);
    }
    return bytes;
}

Bytes zerosWithChanges(std::size_t size, std::size_t every, std::uint32_t seed) {
    Bytes bytes(size, 0);
    const Bytes changes = seededBytes(size / every + 1, seed);
    for (std::size_t i = 0; i < size; i += every) {
        bytes[i] = static_cast<std::uint8_t>(changes[i / every] | 1);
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

// libbzip2's stream of `input` as the compressor configures it: block size
// 9, the default work factor.
std::vector<std::uint8_t> libraryStream(const Bytes& input) {
    std::vector<char> out(input.size() + input.size() / 100 + 600);
    auto size = static_cast<unsigned int>(out.size());
    // The library's source pointer is not const, but it only reads; it
    // refuses a null one, which an empty vector may give.
    char none = 0;
    char* source =
        input.empty() ? &none : const_cast<char*>(reinterpret_cast<const char*>(input.data()));
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, source,
                                       static_cast<unsigned int>(input.size()), 9, 0, 0),
              BZ_OK);
    return {out.begin(), out.begin() + size};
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

INSTANTIATE_TEST_SUITE_P(Cases, Bzip2Encoder, testing::ValuesIn(encoderCases()),
                         [](const testing::TestParamInfo<EncoderCase>& info) {
                             return std::string(info.param.name);
                         });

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

TEST(Bzip2FirstStage, CountsRunsAsTheStageWritesThem) {
    EXPECT_EQ(mkpayload::firstStageSize({}), 0U);
    EXPECT_EQ(mkpayload::firstStageSize(runs({{1, 3}})), 3U);
    EXPECT_EQ(mkpayload::firstStageSize(runs({{1, 4}})), 5U);
    EXPECT_EQ(mkpayload::firstStageSize(runs({{1, 255}})), 5U);
    EXPECT_EQ(mkpayload::firstStageSize(runs({{1, 256}})), 6U);
    EXPECT_EQ(mkpayload::firstStageSize(runs({{1, 258}, {2, 2}, {3, 40}})), 5U + 3U + 2U + 5U);
    EXPECT_EQ(mkpayload::firstStageSize(seededBytes(1000, 46)), 1000U);  // no runs to speak of
}

// The stage's rule byte by byte: runs of one byte, at most 255 long, of
// which four or more become five bytes.
std::size_t firstStageModel(const Bytes& bytes) {
    std::size_t size = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t run = 1;
        while (at + run < bytes.size() && run < 255 && bytes[at + run] == bytes[at]) {
            ++run;
        }
        size += run < 4 ? run : 5;
        at += run;
    }
    return size;
}

// Runs of every short length at every place in a word, and inputs whose last
// bytes fall short of a word, count as the byte-by-byte rule does.
TEST(Bzip2FirstStage, CountsMixedBytesAsTheRuleDoes) {
    for (const std::uint32_t seed : {47u, 48u, 49u}) {
        const Bytes input = shortRuns(5000, seed);
        for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{8},
                                         std::size_t{9}, std::size_t{17}, input.size()}) {
            const Bytes piece(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_EQ(mkpayload::firstStageSize(piece), firstStageModel(piece))
                << "seed " << seed << ", " << length << " bytes";
        }
    }
    const Bytes capped = runs({{7, 300}, {8, 1}, {7, 3}, {9, 600}, {1, 2}});
    EXPECT_EQ(mkpayload::firstStageSize(capped), firstStageModel(capped));
}

// The compressor holds the first megabyte back and gives runs to the
// project's encoder, anything else to libbzip2; either way, and across the
// held-back boundary, the stream decodes to the input.
TEST(StreamCompressor, ChoosesTheEncoderByTheFirstStage) {
    struct Case {
        const char* name;
        Bytes input;
        mkpayload::StreamCompressor::Encoder expected;
    };
    const Case cases[] = {
        {"runs", zerosWithChanges(3000000, 1009, 47), mkpayload::StreamCompressor::Encoder::runs},
        // Runs of 12 zeros: the first stage shrinks this 2.2 times, as it
        // does the data stream of related fonts.
        {"related_fonts_data", zerosWithChanges(3000000, 13, 50),
         mkpayload::StreamCompressor::Encoder::runs},
        // Runs of 7 zeros: 1.3 times.
        {"short_runs", zerosWithChanges(3000000, 8, 51),
         mkpayload::StreamCompressor::Encoder::library},
        {"few_runs", zerosWithChanges(3000000, 5, 48),
         mkpayload::StreamCompressor::Encoder::library},
        {"random", seededBytes(1500000, 49), mkpayload::StreamCompressor::Encoder::library},
        // Under the held-back megabyte, over the size that goes to both.
        {"small_runs", Bytes(50000, 0), mkpayload::StreamCompressor::Encoder::runs},
        // Both encoders write the same 14 bytes: the tie goes to the rule.
        {"empty", {}, mkpayload::StreamCompressor::Encoder::runs},
    };
    for (const Case& c : cases) {
        mkpayload::StreamCompressor compressor;
        ASSERT_EQ(mkpayload::startCompressor(compressor), mkpayload::kMakeSucceeded);
        // Pieces that do not line up with the held-back megabyte.
        for (std::size_t at = 0; at < c.input.size(); at += 300007) {
            ASSERT_EQ(mkpayload::appendToCompressor(
                          compressor, std::span(c.input).subspan(
                                          at, std::min<std::size_t>(300007, c.input.size() - at))),
                      mkpayload::kMakeSucceeded);
        }
        mkpayload::CompressedStream stream;
        ASSERT_EQ(mkpayload::finishCompressor(compressor, stream), mkpayload::kMakeSucceeded);
        EXPECT_EQ(compressor.encoder, c.expected) << c.name;
        EXPECT_EQ(decodedByLibbzip2(stream.bytes), c.input) << c.name;
    }
}

// A whole stream of up to 32 kB goes to both encoders and the smaller is
// kept, whichever it is; a larger one goes only to the encoder the first
// stage chooses, even where the other would have been smaller.
TEST(StreamCompressor, KeepsTheSmallerOfBothEncodersOnlyForSmallStreams) {
    auto firstBytes = [](Bytes bytes, std::size_t count) {
        bytes.resize(count);
        return bytes;
    };
    enum class Smaller { own, library, either };
    struct Case {
        const char* name;
        Bytes input;
        Smaller smaller;  // which encoder's stream the fixture makes smaller
    };
    // Beside each case: the project's stream, then libbzip2's, in bytes.
    const Case cases[] = {
        {"random_1000", seededBytes(1000, 38), Smaller::own},                  // 1,237; 1,332
        {"random_12000", seededBytes(12000, 4), Smaller::library},             // 12,516; 12,489
        {"sparse_changes", zerosWithChanges(30000, 13, 1), Smaller::library},  // 2,319; 2,311
        {"short_runs", shortRuns(4000, 19), Smaller::own},                     // 2,204; 2,278
        {"empty", {}, Smaller::either},
        {"at_the_limit", firstBytes(shortRuns(32768, 2), 32768), Smaller::either},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const std::uint8_t> pieces[] = {c.input};
        mkpayload::CompressedStream stream;
        ASSERT_EQ(mkpayload::compressStream(pieces, stream), mkpayload::kMakeSucceeded);
        const std::vector<std::uint8_t> own = encodedInPieces(c.input, c.input.size() + 1);
        const std::vector<std::uint8_t> library = libraryStream(c.input);
        if (c.smaller == Smaller::own) {
            ASSERT_LT(own.size(), library.size()) << c.name << ": the fixture no longer shows it";
        } else if (c.smaller == Smaller::library) {
            ASSERT_LT(library.size(), own.size()) << c.name << ": the fixture no longer shows it";
        }
        EXPECT_EQ(stream.bytes, own.size() < library.size() ? own : library) << c.name;
        EXPECT_LE(stream.size(), own.size()) << c.name;
        EXPECT_EQ(decodedByLibbzip2(stream.bytes), c.input) << c.name;
    }

    // One byte over the limit: random bytes go to libbzip2 alone, although
    // the project's stream of these is 5 bytes smaller.
    const Bytes over = seededBytes(32769, 2);
    const std::span<const std::uint8_t> pieces[] = {over};
    mkpayload::CompressedStream stream;
    ASSERT_EQ(mkpayload::compressStream(pieces, stream), mkpayload::kMakeSucceeded);
    ASSERT_LT(encodedInPieces(over, over.size() + 1).size(), libraryStream(over).size());
    EXPECT_EQ(stream.bytes, libraryStream(over));
}

}  // namespace
