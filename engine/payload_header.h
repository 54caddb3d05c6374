#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/patch_payload.h"

inline constexpr std::size_t kPayloadHeaderSize = 36;
inline constexpr std::size_t kMd5DigestSize = 16;

// The 36-byte header in front of the three bzip2 streams. Every integer is
// stored little-endian and read as signed 32-bit.
struct PayloadHeader {
    std::int32_t ctrlsize;
    std::int32_t datasize;
    std::int32_t extrasize;
    std::int32_t newsize;
    std::int32_t oldsize;
    std::uint8_t oldmd5[kMd5DigestSize];
};

// Every size the container stores is a signed 32-bit value: inputs, outputs
// and payloads must stay below 2^31 bytes.
inline constexpr std::int64_t kLargestContainerSize = 0x7fffffff;

// Little-endian signed 32-bit value at `bytes`, assembled byte by byte so that
// neither the host's byte order nor the alignment matters.
std::int32_t readLittleEndian32(const std::uint8_t* bytes);

// The same the other way: `value` as four little-endian bytes at `bytes`.
void writeLittleEndian32(std::int32_t value, std::uint8_t* bytes);

// Fills `header` from the first 36 bytes of `payload`. Returns false, leaving
// `header` untouched, when the block is shorter than the header.
bool readPayloadHeader(PatchPayload payload, PayloadHeader& header);

// The 36 bytes that readPayloadHeader reads back as `header`.
std::array<std::uint8_t, kPayloadHeaderSize> encodePayloadHeader(const PayloadHeader& header);

// Header plus the three stream lengths, widened so that no sum overflows.
std::int64_t claimedPayloadLength(const PayloadHeader& header);

// Why a header cannot be trusted for staging and rebuilding, if it cannot.
// `oldsize` is not judged: the job only compares it with the input's length,
// and the summary shows it as it is.
enum class HeaderFault {
    none,
    negativeSize,      // a stream size or newsize below zero
    bodyTooLong,       // stream lengths that add up past 2^31 - 1
    streamsPastBlock,  // streams that end beyond the block holding the payload
};
HeaderFault findHeaderFault(const PayloadHeader& header, std::size_t blockSize);

// True when findHeaderFault finds none in the block of `blockSize` bytes.
bool payloadHeaderIsSound(const PayloadHeader& header, std::size_t blockSize);
