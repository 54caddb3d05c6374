/*
 * Wraps the bzip2 encoder in start, append and finish calls that turn its failed flag into a maker
 * status and print one out-of-memory message. compressStream drives these calls in order over a
 * list of pieces.
 */
#include "tools/mkpayload/stream_compression.h"

#include <cstdio>

namespace mkpayload {

namespace {

MakeStatus reportSortFailure() {
    std::fprintf(stderr, "mkpayload: out of memory for sorting a bzip2 block\n");
    return kMakeOutOfMemory;
}

}  // namespace

void startCompressor(StreamCompressor& compressor, BlockRelay* relay) {
    startBzip2(compressor.encoder, relay);
}

MakeStatus appendToCompressor(StreamCompressor& compressor, std::span<const std::uint8_t> piece) {
    appendToBzip2(compressor.encoder, piece);
    return compressor.encoder.failed ? reportSortFailure() : kMakeSucceeded;
}

MakeStatus finishCompressor(StreamCompressor& compressor, CompressedStream& output) {
    output.bytes = finishBzip2(compressor.encoder);
    return compressor.encoder.failed ? reportSortFailure() : kMakeSucceeded;
}

MakeStatus compressStream(BytePieces pieces, CompressedStream& output) {
    StreamCompressor compressor;
    startCompressor(compressor);
    MakeStatus status = kMakeSucceeded;
    for (const auto piece : pieces) {
        // After an append fails, later pieces are skipped and finishing is never attempted, so the
        // failing status is what gets returned.
        if (status == kMakeSucceeded) {
            status = appendToCompressor(compressor, piece);
        }
    }
    return status == kMakeSucceeded ? finishCompressor(compressor, output) : status;
}

}  // namespace mkpayload
