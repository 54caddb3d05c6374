/*
 * Wraps libbzip2's file-stream decoder for the rebuild walk. open attaches a decoder to a stream
 * that is already positioned. readExactly hands out decoded bytes and records whether any were
 * delivered and whether the end marker was reached. verifyToEnd uses those two flags to decode the
 * rest of the stream so that the library runs its CRC checks.
 */
#include "engine/bzip2_stream_reader_internal.h"

namespace {

void reportReadError(int bzError) {
    std::printf("bzip2_read_error: %d\n", bzError);
}

}  // namespace

bool Bzip2StreamReader::open(std::FILE* stream) {
    int bzError = 0;
    BZFILE* reader = BZ2_bzReadOpen(&bzError, stream, 0, 0, nullptr, 0);
    if (bzError != BZ_OK) {
        return false;  // a failed open has already released itself
    }
    reader_.reset(reader);
    return true;
}

bool Bzip2StreamReader::readExactly(std::uint8_t* destination, std::int32_t length) {
    int bzError = 0;
    const int count = BZ2_bzRead(&bzError, reader_.get(), destination, length);
    // A short count fails even with BZ_OK, and so does any other code. A zero length succeeds
    // without setting delivered_.
    if (count >= length && (bzError == BZ_OK || bzError == BZ_STREAM_END)) {
        delivered_ = delivered_ || length > 0;
        ended_ = ended_ || bzError == BZ_STREAM_END;
        return true;
    }
    reportReadError(bzError);
    return false;
}

bool Bzip2StreamReader::verifyToEnd() {
    if (!delivered_ || ended_) {
        return true;
    }
    std::uint8_t discarded[4096];
    for (;;) {
        int bzError = 0;
        BZ2_bzRead(&bzError, reader_.get(), discarded, sizeof discarded);
        if (bzError == BZ_STREAM_END) {
            ended_ = true;
            return true;
        }
        if (bzError != BZ_OK) {
            reportReadError(bzError);
            return false;
        }
    }
}
