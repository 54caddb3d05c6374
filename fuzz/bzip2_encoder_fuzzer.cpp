// libFuzzer target, the payload maker's own bzip2 encoder: the fuzzer's
// bytes, or the runs they describe, are encoded in pieces and libbzip2 must
// decode them back byte for byte. Finds blocks, runs and code tables the
// encoder writes wrongly; libbzip2's decoder checks every CRC on the way.
#include <algorithm>
#include <cstdint>

#include "fuzz/harness_support.h"
#include "fuzz/whole_stream_decode.h"
#include "tools/mkpayload/bzip2_encoder.h"

namespace {

// Mode byte 1: the rest is (byte, length) pairs, each a run of up to 1,021
// bytes, so that the runs the encoder was made for are met often.
ByteVector inputFor(std::span<const std::uint8_t> rest, bool asRuns) {
    if (!asRuns) {
        return ByteVector(rest.begin(), rest.end());
    }
    ByteVector input;
    for (std::size_t at = 0; at + 1 < rest.size(); at += 2) {
        input.insert(input.end(), std::size_t{rest[at + 1]} * 4 + 1, rest[at]);
    }
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepareHarness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const bool asRuns = (data[0] & 1) != 0;
    const std::size_t pieceSize = std::size_t{data[1]} + 1;
    const ByteVector input = inputFor(std::span(data + 2, size - 2), asRuns);

    mkpayload::Bzip2Encoder encoder;
    mkpayload::startBzip2(encoder);
    for (std::size_t at = 0; at < input.size(); at += pieceSize) {
        mkpayload::appendToBzip2(
            encoder, std::span(input).subspan(at, std::min(pieceSize, input.size() - at)));
    }
    const ByteVector stream = mkpayload::finishBzip2(encoder);
    require(!encoder.failed, "every block is sorted");

    ByteVector decoded;
    require(decodeWholeStream(stream, decoded) == WholeStream::intact,
            "libbzip2 decodes the stream");
    require(decoded == input, "the stream holds the input byte for byte");
    return 0;
}
