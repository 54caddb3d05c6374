#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/test_files.h"

// Zeros with a seeded, nonzero byte every `every` bytes: runs of the kind a
// related pair's data stream holds, which bzip2's first stage shrinks.
inline Bytes zerosWithChanges(std::size_t size, std::size_t every, std::uint32_t seed) {
    Bytes bytes(size, 0);
    const Bytes changes = seededBytes(size / every + 1, seed);
    for (std::size_t i = 0; i < size; i += every) {
        bytes[i] = static_cast<std::uint8_t>(changes[i / every] | 1);
    }
    return bytes;
}
