#pragma once

#include <cstdint>
#include <span>

#include "fuzz/harness_support.h"

enum class WholeStream { intact, damaged, tooLarge };

// Decodes the one bzip2 stream that starts at `source` with the library's
// one-call decoder, which checks every block CRC and the stream CRC and
// ignores whatever follows the end marker, as the job's readers do. Streams
// that decode to more than 64 MiB are not followed (`tooLarge`).
WholeStream decodeWholeStream(std::span<const std::uint8_t> source, ByteVector& decoded);

// One bzip2 stream of `bytes` in blocks of `blockSize` x 100 000 bytes.
ByteVector compressStream(std::span<const std::uint8_t> bytes, int blockSize);
