#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

// A payload taken apart: the header fields, the three streams decompressed,
// and the control records decoded from 12-byte little-endian triples.
//
// Written apart from mkpayload's own --inspect (tools/mkpayload/payload_report)
// on purpose: it is the independent check the maker's payloads are held to,
// so it shares no code with what it checks.
struct InspectedPayload {
    std::int32_t ctrlsize = 0;
    std::int32_t datasize = 0;
    std::int32_t extrasize = 0;
    std::int32_t newsize = 0;
    std::int32_t oldsize = 0;
    std::uint8_t oldmd5[16] = {};
    Bytes control;
    Bytes data;
    Bytes extra;
    struct Record {
        std::int32_t datalen;
        std::int32_t extralen;
        std::int32_t oldseek;
    };
    std::vector<Record> records;
};

// Empty text when `stream` is one complete "BZh9" stream ending on its last
// byte, decompressed (by libbzip2, which checks every block's CRC and the
// stream's) into `out`; otherwise what is wrong.
std::string decompressWhole(std::span<const std::uint8_t> stream, Bytes& out);

// Empty text when the payload is a well-formed container (header lengths
// matching the file, each stream one complete "BZh9" stream ending on its
// last byte, a whole number of records); otherwise what is wrong.
std::string inspectPayload(const Bytes& payload, InspectedPayload& inspected);

// Empty text when the records obey the container's rules for `newSize`;
// otherwise the first broken rule.
std::string checkRecordInvariants(const InspectedPayload& inspected, std::int64_t newSize);

// The new file as the container's reconstruction rule builds it from the
// decoded streams and `oldFile`, written here independently of the engine:
// data bytes are added to old bytes where the old position lies inside the
// old file and kept as they are elsewhere; extra bytes are copied.
Bytes applyInspectedPayload(const InspectedPayload& inspected, const Bytes& oldFile);

// Empty text when `payload` is a well-formed container that rebuilds
// `newFile` from `oldFile` through applyInspectedPayload; otherwise what is
// wrong, in a line (not the files' bytes).
std::string rebuildProblem(const Bytes& payload, const Bytes& oldFile, const Bytes& newFile);
