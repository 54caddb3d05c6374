/*
 * Tests the 36-byte payload header: five little-endian signed 32-bit fields (ctrlsize, datasize,
 * extrasize, newsize, oldsize) followed by a 16-byte digest. readPayloadHeader decodes it from a
 * byte span and fails on spans shorter than 36 bytes. encodePayloadHeader writes the same layout
 * back. findHeaderFault checks the header against the block size, and payloadHeaderIsSound gives
 * the same verdict as a bool. claimedPayloadLength gives the bytes the header accounts for,
 * computed in 64 bits.
 */
#include "engine/payload_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The container's layout, written out by hand.
constexpr std::uint8_t kSampleHeader[36] = {0x01, 0x02, 0x03, 0x04,  // ctrlsize
                                            0xff, 0xff, 0xff, 0xff,  // datasize: -1
                                            0x00, 0x00, 0x00, 0x80,  // extrasize: INT32_MIN
                                            0xff, 0xff, 0xff, 0x7f,  // newsize: INT32_MAX
                                            0x10, 0x00, 0x00, 0x00,  // oldsize
                                            0,    1,    2,    3,    4,  5,  6,  7,
                                            8,    9,    10,   11,   12, 13, 14, 15};

// Offsets 0 to 3 cover every alignment mod 4, so the reader must not rely on aligned 32-bit loads.
TEST(PayloadHeader, ReadsLittleEndianSignedFieldsAtAnyAlignment) {
    const auto& header = kSampleHeader;
    for (std::size_t offset = 0; offset < 4; ++offset) {
        std::vector<std::uint8_t> block(offset + sizeof header);
        std::memcpy(block.data() + offset, header, sizeof header);
        PayloadHeader read{};
        ASSERT_TRUE(readPayloadHeader(PatchPayload(block).subspan(offset), read));
        EXPECT_EQ(read.ctrlsize, 0x04030201) << "offset " << offset;
        EXPECT_EQ(read.datasize, -1);
        EXPECT_EQ(read.extrasize, kInt32Min);
        EXPECT_EQ(read.newsize, kInt32Max);
        EXPECT_EQ(read.oldsize, 16);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(read.oldmd5[i], i);
        }
    }
}

TEST(PayloadHeader, EncodesTheFieldsWhereTheyAreRead) {
    // Same values as kSampleHeader, so encoding must reproduce it byte for byte.
    PayloadHeader header{0x04030201, -1, kInt32Min, kInt32Max, 16, {}};
    for (int i = 0; i < 16; ++i) {
        header.oldmd5[i] = static_cast<std::uint8_t>(i);
    }
    const auto bytes = encodePayloadHeader(header);
    EXPECT_EQ(std::memcmp(bytes.data(), kSampleHeader, sizeof kSampleHeader), 0);
}

// 35 bytes is one short of the header. A failed read must leave the output struct as it was.
TEST(PayloadHeader, RefusesABlockShorterThanTheHeader) {
    const std::vector<std::uint8_t> block(35, 0);
    PayloadHeader read{};
    read.ctrlsize = 77;
    EXPECT_FALSE(readPayloadHeader(PatchPayload(block), read));
    EXPECT_EQ(read.ctrlsize, 77) << "left untouched";
    EXPECT_FALSE(readPayloadHeader(PatchPayload(), read));
}

// blockSize is the whole payload length. newsize bounds only the output, never the block.
struct SoundnessCase {
    const char* name;
    std::int32_t ctrlsize, datasize, extrasize, newsize;
    std::size_t blockSize;
    HeaderFault fault;
};

// The largest size_t, so no length can reach past the block and only the 32-bit sum check can
// fail.
constexpr std::size_t kHugeBlock = std::numeric_limits<std::size_t>::max();

// Example, exact block: 36 + 10 + 20 + 30 = 96, so 95 bytes reaches past the block. Just fits:
// (2^31 - 3) + 1 + 1 = 2^31 - 1.
const SoundnessCase kSoundnessCases[] = {
    {"exact block", 10, 20, 30, 100, 96, HeaderFault::none},
    {"block longer than the streams", 10, 20, 30, 100, 500, HeaderFault::none},
    {"empty streams and output", 0, 0, 0, 0, 36, HeaderFault::none},
    {"negative ctrlsize", -1, 20, 30, 100, 500, HeaderFault::negativeSize},
    {"negative datasize", 10, -1, 30, 100, 500, HeaderFault::negativeSize},
    {"negative extrasize", 10, 20, -1, 100, 500, HeaderFault::negativeSize},
    {"negative newsize", 10, 20, 30, -1, 500, HeaderFault::negativeSize},
    {"lengths reach past the block", 10, 20, 30, 100, 95, HeaderFault::streamsPastBlock},
    {"sum overflows 32 bits", kInt32Max, kInt32Max, 2, 100, kHugeBlock, HeaderFault::bodyTooLong},
    {"sum just fits 32 bits", kInt32Max - 2, 1, 1, 0, kHugeBlock, HeaderFault::none},
};

TEST(PayloadHeader, SoundnessTable) {
    for (const SoundnessCase& c : kSoundnessCases) {
        PayloadHeader header{};
        header.ctrlsize = c.ctrlsize;
        header.datasize = c.datasize;
        header.extrasize = c.extrasize;
        header.newsize = c.newsize;
        header.oldsize = -5;  // never judged: only compared with the input
        EXPECT_EQ(findHeaderFault(header, c.blockSize), c.fault) << c.name;
        EXPECT_EQ(payloadHeaderIsSound(header, c.blockSize), c.fault == HeaderFault::none)
            << c.name;
    }
}

// 36 + 3 × (2^31 - 1) = 6442450977, which needs 64 bits.
TEST(PayloadHeader, ClaimedLengthDoesNotOverflow) {
    PayloadHeader header{};
    header.ctrlsize = kInt32Max;
    header.datasize = kInt32Max;
    header.extrasize = kInt32Max;
    EXPECT_EQ(claimedPayloadLength(header), 36 + 3 * std::int64_t{kInt32Max});
}

}  // namespace
