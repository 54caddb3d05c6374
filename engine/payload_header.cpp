/*
 * Decodes and encodes the fixed 36-byte payload header and judges whether its sizes can be
 * trusted. readPayloadHeader and encodePayloadHeader share the field offsets below, so each undoes
 * the other. findHeaderFault widens the stream sizes to 64 bits before adding them.
 * payloadHeaderIsSound is the yes-or-no form that both the payload loader and the job apply.
 */
#include "engine/payload_header.h"

#include <cstring>

std::int32_t readLittleEndian32(const std::uint8_t* bytes) {
    // For example, the bytes 0x01 0x00 0x00 0x80 give 0x80000001, which is returned as
    // -2147483647.
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    // Two's complement reinterpretation, well defined since C++20.
    return static_cast<std::int32_t>(value);
}

void writeLittleEndian32(std::int32_t value, std::uint8_t* bytes) {
    const auto bits = static_cast<std::uint32_t>(value);
    bytes[0] = static_cast<std::uint8_t>(bits);
    bytes[1] = static_cast<std::uint8_t>(bits >> 8);
    bytes[2] = static_cast<std::uint8_t>(bits >> 16);
    bytes[3] = static_cast<std::uint8_t>(bits >> 24);
}

namespace {

// Where each field starts in the header: the reader and the writer below
// share them.
constexpr std::size_t kCtrlsizeAt = 0;
constexpr std::size_t kDatasizeAt = 4;
constexpr std::size_t kExtrasizeAt = 8;
constexpr std::size_t kNewsizeAt = 12;
constexpr std::size_t kOldsizeAt = 16;
constexpr std::size_t kOldmd5At = 20;
// The digest closes the header, since 20 + 16 = 36, so a shifted offset fails to compile.
static_assert(kOldmd5At + kMd5DigestSize == kPayloadHeaderSize);

}  // namespace

bool readPayloadHeader(PatchPayload payload, PayloadHeader& header) {
    // Checked before any byte is read, so a short block is never read past its end.
    if (payload.size() < kPayloadHeaderSize) {
        return false;
    }
    const std::uint8_t* bytes = payload.data();
    header.ctrlsize = readLittleEndian32(bytes + kCtrlsizeAt);
    header.datasize = readLittleEndian32(bytes + kDatasizeAt);
    header.extrasize = readLittleEndian32(bytes + kExtrasizeAt);
    header.newsize = readLittleEndian32(bytes + kNewsizeAt);
    header.oldsize = readLittleEndian32(bytes + kOldsizeAt);
    std::memcpy(header.oldmd5, bytes + kOldmd5At, kMd5DigestSize);
    return true;
}

std::array<std::uint8_t, kPayloadHeaderSize> encodePayloadHeader(const PayloadHeader& header) {
    std::array<std::uint8_t, kPayloadHeaderSize> bytes{};
    writeLittleEndian32(header.ctrlsize, bytes.data() + kCtrlsizeAt);
    writeLittleEndian32(header.datasize, bytes.data() + kDatasizeAt);
    writeLittleEndian32(header.extrasize, bytes.data() + kExtrasizeAt);
    writeLittleEndian32(header.newsize, bytes.data() + kNewsizeAt);
    writeLittleEndian32(header.oldsize, bytes.data() + kOldsizeAt);
    std::memcpy(bytes.data() + kOldmd5At, header.oldmd5, kMd5DigestSize);
    return bytes;
}

std::int64_t claimedPayloadLength(const PayloadHeader& header) {
    // Even three sizes of 0x7fffffff plus 36 add up to about 6.4e9, well inside int64_t.
    return std::int64_t{kPayloadHeaderSize} + header.ctrlsize + header.datasize + header.extrasize;
}

HeaderFault findHeaderFault(const PayloadHeader& header, std::size_t blockSize) {
    // Signs are checked first, so the later sum and the unsigned cast only ever see non-negative
    // values.
    if (header.ctrlsize < 0 || header.datasize < 0 || header.extrasize < 0 || header.newsize < 0) {
        return HeaderFault::negativeSize;
    }
    const std::int64_t bodyLength =
        std::int64_t{header.ctrlsize} + header.datasize + header.extrasize;
    if (bodyLength > kLargestContainerSize) {
        return HeaderFault::bodyTooLong;
    }
    // For example, streams of 100, 200 and 300 bytes claim 636 bytes, which a 600-byte block
    // refuses.
    if (static_cast<std::uint64_t>(claimedPayloadLength(header)) > blockSize) {
        return HeaderFault::streamsPastBlock;
    }
    return HeaderFault::none;
}

bool payloadHeaderIsSound(const PayloadHeader& header, std::size_t blockSize) {
    return findHeaderFault(header, blockSize) == HeaderFault::none;
}
