#pragma once

#include <cstdint>

// One decoded payload stream as the rebuild walk sees it. The job hands it
// libbzip2 readers on the staging file; tests and fuzzers hand it bytes held
// in memory, so that the walk can be driven without files.
class PatchStreamReader {
  public:
    virtual ~PatchStreamReader() = default;

    // Fills `destination` with exactly the next `length` bytes of the stream.
    // A length of 0 always succeeds and a negative one never does. On failure
    // the reader has already printed its diagnostic line.
    virtual bool readExactly(std::uint8_t* destination, std::int32_t length) = 0;
};
