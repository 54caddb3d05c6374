/*
 * Wraps libbzip2's one-call buffer functions. Decoding retries with a larger output buffer each
 * time the current one fills, then reports the stream as intact, damaged or too large. Compression
 * makes one stream at the given block size and aborts on any failure.
 */
#include "fuzz/whole_stream_decode.h"

#include <bzlib.h>

namespace {

constexpr std::size_t kLargestDecoded = std::size_t{64} << 20;

char* asChars(const std::uint8_t* bytes) {
    return const_cast<char*>(reinterpret_cast<const char*>(bytes));
}

}  // namespace

WholeStream decodeWholeStream(std::span<const std::uint8_t> source, ByteVector& decoded) {
    // The library refuses a null source even for zero bytes.
    std::uint8_t none = 0;
    const std::uint8_t* from = source.empty() ? &none : source.data();
    // Tries 64 KiB, 256 KiB, 1 MiB, 4 MiB, 16 MiB and 64 MiB; a stream that fills even 64 MiB ends
    // as `tooLarge`.
    for (std::size_t capacity = 64 << 10; capacity <= kLargestDecoded; capacity *= 4) {
        decoded.resize(capacity);
        auto length = static_cast<unsigned int>(capacity);
        const int result =
            BZ2_bzBuffToBuffDecompress(asChars(decoded.data()), &length, asChars(from),
                                       static_cast<unsigned int>(source.size()), 0, 0);
        // Each retry decodes again from the start into the larger buffer.
        if (result == BZ_OUTBUFF_FULL) {
            continue;
        }
        if (result != BZ_OK) {
            decoded.clear();
            return WholeStream::damaged;
        }
        // The library has set `length` to the number of bytes it wrote.
        decoded.resize(length);
        return WholeStream::intact;
    }
    decoded.clear();
    return WholeStream::tooLarge;
}

ByteVector compressStream(std::span<const std::uint8_t> bytes, int blockSize) {
    // bzip2's worst case is 1% plus 600 bytes over the input.
    auto capacity = static_cast<unsigned int>(bytes.size() + bytes.size() / 100 + 600);
    ByteVector compressed(capacity);
    std::uint8_t none = 0;
    const std::uint8_t* from = bytes.empty() ? &none : bytes.data();
    const int result =
        BZ2_bzBuffToBuffCompress(asChars(compressed.data()), &capacity, asChars(from),
                                 static_cast<unsigned int>(bytes.size()), blockSize, 0, 0);
    require(result == BZ_OK, "bzip2 compression");
    // `capacity` now holds the compressed length.
    compressed.resize(capacity);
    return compressed;
}
