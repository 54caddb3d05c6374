#pragma once

#include <bzlib.h>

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
// stream's input never has to exist whole. The first megabyte of input is
// held back to choose the encoder: where bzip2's first stage shrinks it (a
// data stream's runs of equal differences) the project's own, which is the
// faster there and within a few bytes of libbzip2's size; elsewhere
// libbzip2's; a whole stream of a few kilobytes goes to both, and the
// smaller is kept. Ends the library's use of its work memory on every path.
struct StreamCompressor {
    StreamCompressor() = default;
    StreamCompressor(const StreamCompressor&) = delete;
    StreamCompressor& operator=(const StreamCompressor&) = delete;
    ~StreamCompressor();

    enum class Encoder { undecided, library, runs };
    Encoder encoder = Encoder::undecided;
    std::vector<std::uint8_t> heldBack;
    bz_stream stream{};
    bool open = false;
    std::vector<std::uint8_t> output;
    Bzip2Encoder runs;
};

MakeStatus startCompressor(StreamCompressor& compressor);
MakeStatus appendToCompressor(StreamCompressor& compressor, std::span<const std::uint8_t> piece);
// Closes the stream and moves it to `output`; an empty input still gives a
// valid, empty stream.
MakeStatus finishCompressor(StreamCompressor& compressor, CompressedStream& output);

using BytePieces = std::span<const std::span<const std::uint8_t>>;

// Compresses the concatenation of `pieces` as one stream, without joining
// them first.
MakeStatus compressStream(BytePieces pieces, CompressedStream& output);

}  // namespace mkpayload
