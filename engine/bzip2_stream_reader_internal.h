#pragma once

#include <bzlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/patch_stream_reader.h"

// Private to the engine. A libbzip2 file-stream reader on one stream of the
// staging file. Closing it leaves the file stream open, so the job closes
// readers before streams.
class Bzip2StreamReader final : public PatchStreamReader {
  public:
    // Opens the decoder at the stream's current position; reads nothing yet.
    // False when the library refuses (its own allocation failed).
    bool open(std::FILE* stream);

    // A read is good when the full count came back with "ok" or "end of
    // stream"; otherwise "bzip2_read_error: %d" names the library's code.
    bool readExactly(std::uint8_t* destination, std::int32_t length) override;

    // The library checks a block's CRC only when the block's last byte has
    // been decoded, and the stream CRC only at the end marker, so a read that
    // stops short of the end checks nothing after it. Once the rebuild is done
    // this decodes what is left, discarding it, up to the end marker. A stream
    // that delivered nothing is not touched. False, after the diagnostic line,
    // when the rest of the stream is damaged.
    bool verifyToEnd();

  private:
    struct Closer {
        void operator()(BZFILE* reader) const {
            int bzError = 0;
            BZ2_bzReadClose(&bzError, reader);
        }
    };

    std::unique_ptr<BZFILE, Closer> reader_;
    bool delivered_ = false;  // at least one byte went to the caller
    bool ended_ = false;      // the end marker has been decoded
};
