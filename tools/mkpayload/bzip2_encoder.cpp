/*
 * Turns input given in pieces into a whole bzip2 stream. appendToBzip2 gathers runs of one byte,
 * up to 255, and endRun writes each into the current block in the first run-length form, keeping
 * the block's CRC over the input bytes. endBlock closes a block, either encoding it here or
 * handing it to the relay, and folds its CRC into the stream CRC. Calls go startBzip2,
 * appendToBzip2 any number of times, then finishBzip2, which writes header, blocks in order and
 * trailer.
 */
#include "tools/mkpayload/bzip2_encoder.h"

#include <algorithm>
#include <array>

#include "tools/mkpayload/common_prefix.h"

namespace mkpayload {

namespace {

constexpr std::uint32_t kPolynomial = 0x04c11db7u;
constexpr std::uint32_t kLongestRun = 255;

// kCrcTables[k][b]: what byte b does to the CRC when k zero bytes follow it,
// so that eight bytes are taken in one step.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 is the MSB-first CRC of one byte under kPolynomial; each further table runs the one
// before through one more zero byte.
constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? crc << 1 ^ kPolynomial : crc << 1;
        }
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables[k - 1][byte];
            tables[k][byte] = previous << 8 ^ tables[0][previous >> 24];
        }
    }
    return tables;
}

constexpr CrcTables kCrcTables = makeCrcTables();

std::uint32_t crcStep(std::uint32_t crc, std::uint8_t byte) {
    return crc << 8 ^ kCrcTables[0][(crc >> 24) ^ byte];
}

// How many of bytes[0, limit) repeat bytes[0] (limit >= 1): each byte
// against the one after it, a word at a time.
std::size_t runFrom(const std::uint8_t* bytes, std::size_t limit) {
    // Example: "aaab" with limit 4 compares "aaa" with "aab", a common prefix of 2, so the run is
    // 3.
    return 1 + static_cast<std::size_t>(
                   commonPrefixLength(bytes, bytes + 1, static_cast<std::int32_t>(limit - 1)));
}

void endBlock(Bzip2Encoder& encoder) {
    if (encoder.block.empty()) {
        return;
    }
    // The block CRC grows from 0xffffffff and is inverted here; the stream CRC rotates left a bit
    // before each block's CRC goes in, so block order changes it.
    const std::uint32_t crc = ~encoder.blockCrc;
    EncodedBlock& encoded = encoder.blocks.emplace_back();
    if (encoder.relay != nullptr) {
        parkBlock(*encoder.relay, encoder.producer, encoder.block, crc, encoded);
    } else {
        encoded.sorted = writeBzip2Block(encoder.block, crc, encoded.bits);
        encoder.failed = encoder.failed || !encoded.sorted;
    }
    encoder.streamCrc = (encoder.streamCrc << 1 | encoder.streamCrc >> 31) ^ crc;
    encoder.block.clear();
    encoder.blockCrc = 0xffffffffu;
}

// Puts the pending run into the block: up to three bytes as they are, a
// longer run as four bytes and the count of the rest.
void endRun(Bzip2Encoder& encoder) {
    const std::uint32_t length = encoder.runLength;
    if (length == 0) {
        return;
    }
    const std::size_t size = length < 4 ? length : 5;
    // Splitting before the run keeps its four bytes and count in one block, and counting all five
    // keeps a block within kLargestBzip2Block.
    if (encoder.block.size() + size > kLargestBzip2Block) {
        endBlock(encoder);
    }
    const std::uint8_t byte = encoder.runByte;
    encoder.runLength = 0;
    if (length < 4) {
        // Mixed bytes come here a byte at a time: no bulk steps.
        for (std::uint32_t i = 0; i < length; ++i) {
            encoder.block.push_back(byte);
            encoder.blockCrc = crcStep(encoder.blockCrc, byte);
        }
        return;
    }
    encoder.block.insert(encoder.block.end(), 4, byte);
    // The count byte holds the repeats past four, 0 to 251 since runs stop at kLongestRun, while
    // the CRC covers all `length` input bytes.
    encoder.block.push_back(static_cast<std::uint8_t>(length - 4));
    encoder.blockCrc = crcOfRepeats(encoder.blockCrc, byte, length);
}

}  // namespace

std::uint32_t crcOfRepeats(std::uint32_t crc, std::uint8_t byte, std::size_t count) {
    const std::uint32_t word = 0x01010101u * byte;
    // The four bytes at the CRC's top, XORed with the first four repeats, are looked up 7 to 4
    // bytes ahead, and the next four repeats 3 to 0; a count of 11 takes one such step and three
    // single bytes.
    for (; count >= 8; count -= 8) {
        const std::uint32_t high = crc ^ word;
        crc = kCrcTables[7][high >> 24] ^ kCrcTables[6][high >> 16 & 0xff] ^
              kCrcTables[5][high >> 8 & 0xff] ^ kCrcTables[4][high & 0xff] ^ kCrcTables[3][byte] ^
              kCrcTables[2][byte] ^ kCrcTables[1][byte] ^ kCrcTables[0][byte];
    }
    for (; count != 0; --count) {
        crc = crcStep(crc, byte);
    }
    return crc;
}

Bzip2Encoder::~Bzip2Encoder() {
    if (relay != nullptr) {
        leaveRelay(*relay, producer, false);  // abandoned: its blocks are not needed
    }
}

void startBzip2(Bzip2Encoder& encoder, BlockRelay* relay) {
    if (encoder.relay != nullptr) {
        // A restart abandons any earlier relay, as the destructor does, then resets to an empty
        // stream.
        leaveRelay(*encoder.relay, encoder.producer, false);
    }
    encoder.block.clear();
    encoder.blockCrc = 0xffffffffu;
    encoder.streamCrc = 0;
    encoder.runByte = 0;
    encoder.runLength = 0;
    encoder.blocks.clear();
    encoder.failed = false;
    encoder.relay = relay;
    if (relay != nullptr) {
        joinRelay(*relay, encoder.producer);
    }
}

void appendToBzip2(Bzip2Encoder& encoder, std::span<const std::uint8_t> piece) {
    const std::uint8_t* bytes = piece.data();
    const std::size_t size = piece.size();
    for (std::size_t at = 0; at < size;) {
        // runLength is below kLongestRun here, since a run reaching it ends at once, so runFrom's
        // limit is at least 1.
        if (encoder.runLength != 0 && bytes[at] == encoder.runByte) {
            const std::size_t more = runFrom(
                bytes + at, std::min<std::size_t>(size - at, kLongestRun - encoder.runLength));
            encoder.runLength += static_cast<std::uint32_t>(more);
            at += more;
            if (encoder.runLength == kLongestRun) {
                endRun(encoder);
            }
            continue;
        }
        endRun(encoder);
        encoder.runByte = bytes[at];
        encoder.runLength = 1;
        ++at;
    }
}

std::vector<std::uint8_t> finishBzip2(Bzip2Encoder& encoder) {
    // With no bytes given, no block is written, only header and trailer.
    endRun(encoder);
    endBlock(encoder);
    if (encoder.relay != nullptr) {
        leaveRelay(*encoder.relay, encoder.producer, true);
        encoder.relay = nullptr;
    }
    BitWriter out;
    for (const char c : {'B', 'Z', 'h', '9'}) {
        writeBits(out, 8, static_cast<std::uint8_t>(c));
    }
    for (const EncodedBlock& block : encoder.blocks) {
        // A block whose sort failed still has its bits appended, and sets the failed flag.
        encoder.failed = encoder.failed || !block.sorted;
        appendBits(out, block.bits);
    }
    encoder.blocks.clear();
    writeBits(out, 24, 0x177245);
    writeBits(out, 24, 0x385090);
    writeBits(out, 32, encoder.streamCrc);
    flushBits(out);
    return std::move(out.bytes);
}

}  // namespace mkpayload
