#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/mkpayload/bzip2_encoder.h"
#include "tools/mkpayload/make_status.h"

namespace mkpayload {

// One complete bzip2 stream.
struct CompressedStream {
    std::vector<std::uint8_t> bytes;

    std::span<const std::uint8_t> view() const { return bytes; }
    std::size_t size() const { return bytes.size(); }
};

// A bzip2 compressor (block size 9, "BZh9") fed piece by piece, so that a
// stream's input never has to exist whole: the project's own encoder, with
// the maker's statuses and messages.
struct StreamCompressor {
    Bzip2Encoder encoder;
};

// Given a relay, a helper thread may encode some of the stream's blocks.
// Starting cannot fail: the first block is sorted once it is full.
void startCompressor(StreamCompressor& compressor, BlockRelay* relay = nullptr);
MakeStatus appendToCompressor(StreamCompressor& compressor, std::span<const std::uint8_t> piece);
// Closes the stream and moves it to `output`; an empty input still gives a
// valid, empty stream.
MakeStatus finishCompressor(StreamCompressor& compressor, CompressedStream& output);

using BytePieces = std::span<const std::span<const std::uint8_t>>;

// Compresses the concatenation of `pieces` as one stream, without joining
// them first.
MakeStatus compressStream(BytePieces pieces, CompressedStream& output);

}  // namespace mkpayload
