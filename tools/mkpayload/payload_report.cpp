/*
 * Checks a payload file against its container's rules and prints what it finds. reportPayload
 * reads the file and its header, prints the header, and stops at the first fault headerProblem
 * names. Only a usable header reaches reportStreams, which decodes the control, data and extra
 * streams with bzip2. The control stream's decoded bytes go through walkControlBytes into
 * walkRecord 12 at a time, so only positions and running figures are kept, never the decoded
 * streams. Broken rules are collected as text and printed after the figures, and the old file's
 * size and MD5 are compared last when it is named.
 */
#include "tools/mkpayload/payload_report.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/md5.h"
#include "engine/payload_header.h"
#include "tools/mkpayload/input_file.h"

namespace mkpayload {

namespace {

// Running totals of the walk. Only the first fault is kept in broken: records after it are still
// counted but no longer checked or totalled.
struct RecordFigures {
    std::int64_t records = 0;
    std::int64_t dataTotal = 0;
    std::int64_t extraTotal = 0;
    std::int64_t seekOnly = 0;         // records with no data and no extra
    std::int64_t reachingOutside = 0;  // data runs partly outside the old file
    std::int64_t largestSeek = 0;      // in magnitude
    bool lastEndsWithData = true;      // the last record's extralen is 0
    std::string broken;                // the first broken rule, if any
};

// The records, walked as the control stream is decoded: a small payload can
// decode to gigabytes, so nothing is kept but the figures and the bytes of a
// record cut by a chunk's end.
struct RecordWalk {
    std::int64_t newSize = 0;
    std::int64_t oldSize = 0;
    std::int64_t newPosition = 0;
    std::int64_t oldPosition = 0;
    // Bytes of a record cut by the end of a decoded chunk; partialLength says how many of its 12
    // are filled so far.
    std::uint8_t partial[12] = {};
    std::size_t partialLength = 0;
    RecordFigures figures;
};

// Reads one record as three signed 32-bit little-endian fields and moves both positions. The count
// rises before the broken check, so every record is counted. Example: at newPosition 0,
// oldPosition 0, newSize 100, the record (10, 5, -3) moves newPosition to 15 and oldPosition to 10
// - 3 = 7.
void walkRecord(RecordWalk& walk, const std::uint8_t* record) {
    RecordFigures& figures = walk.figures;
    const std::int32_t dataLength = readLittleEndian32(record);
    const std::int32_t extraLength = readLittleEndian32(record + 4);
    const std::int32_t seek = readLittleEndian32(record + 8);
    const std::int64_t index = figures.records++;
    if (!figures.broken.empty()) {
        return;
    }
    auto which = [index] { return "record " + std::to_string(index); };
    if (dataLength < 0 || extraLength < 0) {
        figures.broken = which() + " has a negative length";
        return;
    }
    // A record that starts at or after newsize has nothing left to produce. This also catches any
    // record after one that finished exactly at newsize.
    if (walk.newPosition >= walk.newSize) {
        figures.broken = which() + " follows the end of the new file";
        return;
    }
    // A data run outside the old file is counted, not treated as broken. Seeks can take
    // oldPosition below zero. Example: oldPosition 95, oldSize 100, dataLength 10 reaches 105,
    // which counts.
    if (dataLength > 0 && (walk.oldPosition < 0 || walk.oldPosition + dataLength > walk.oldSize)) {
        ++figures.reachingOutside;
    }
    figures.seekOnly += dataLength == 0 && extraLength == 0 ? 1 : 0;
    // The magnitude is taken in 64 bits, so negating a seek of INT32_MIN does not overflow.
    figures.largestSeek = std::max(figures.largestSeek, seek < 0 ? -std::int64_t{seek} : seek);
    figures.lastEndsWithData = extraLength == 0;
    // Positions and totals grow in 64 bits. The overrun check comes after them, so the figures
    // include the record that ran past.
    walk.newPosition += std::int64_t{dataLength} + extraLength;
    walk.oldPosition += std::int64_t{dataLength} + seek;
    figures.dataTotal += dataLength;
    figures.extraTotal += extraLength;
    if (walk.newPosition > walk.newSize) {
        figures.broken = which() + " runs past newsize";
    }
}

// Copies as much of the chunk as completes the partial record and walks each record once it has 12
// bytes. A record cut by a chunk boundary is thus finished from the next chunk. Fewer than 12
// bytes left at the stream's end are never walked; reportStreams checks the length on its own.
void walkControlBytes(RecordWalk& walk, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t taken = std::min(bytes.size(), sizeof walk.partial - walk.partialLength);
        std::memcpy(walk.partial + walk.partialLength, bytes.data(), taken);
        walk.partialLength += taken;
        bytes = bytes.subspan(taken);
        if (walk.partialLength == sizeof walk.partial) {
            walkRecord(walk, walk.partial);
            walk.partialLength = 0;
        }
    }
}

// Must follow the whole walk: the records must end exactly at newsize. An earlier fault takes
// precedence over this one.
void finishRecords(RecordWalk& walk) {
    if (walk.figures.broken.empty() && walk.newPosition != walk.newSize) {
        walk.figures.broken =
            "the records end at " + std::to_string(walk.newPosition) + ", not at newsize";
    }
}

// Decompresses the one stream that must fill `stream` exactly, counting its
// bytes into `length` (and walking them as records when `walk` is given).
// Empty text when it is whole; otherwise what is wrong.
std::string readStream(std::span<const std::uint8_t> stream, RecordWalk* walk,
                       std::int64_t& length) {
    // Only the three-byte signature is checked here. The block-size byte is checked last, so a
    // damaged stream is reported as damaged first.
    if (stream.size() < 4 || std::memcmp(stream.data(), "BZh", 3) != 0) {
        return "does not begin with a bzip2 signature";
    }
    bz_stream state{};
    // After a successful init, every return passes through BZ2_bzDecompressEnd below.
    if (BZ2_bzDecompressInit(&state, 0, 0) != BZ_OK) {
        return "the decoder could not start";
    }
    state.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(stream.data()));
    state.avail_in = static_cast<unsigned int>(stream.size());
    std::vector<std::uint8_t> chunk(1 << 16);
    int code = BZ_OK;
    // Decodes 64 KiB at a time and adds each chunk's output to length, which the caller starts at
    // 0. Without the break below, input that ends with no end marker would loop forever, producing
    // nothing.
    while (code == BZ_OK) {
        state.next_out = reinterpret_cast<char*>(chunk.data());
        state.avail_out = static_cast<unsigned int>(chunk.size());
        code = BZ2_bzDecompress(&state);
        const std::size_t produced = chunk.size() - state.avail_out;
        length += static_cast<std::int64_t>(produced);
        if (walk != nullptr) {
            walkControlBytes(*walk, std::span<const std::uint8_t>(chunk.data(), produced));
        }
        if (code == BZ_OK && state.avail_in == 0 && produced == 0) {
            break;  // input used up without an end marker
        }
    }
    // Bytes still unread after the end marker mean the bzip2 stream ended inside its declared
    // span. A second stream joined after the first counts as such bytes.
    const unsigned int left = state.avail_in;
    BZ2_bzDecompressEnd(&state);
    if (code != BZ_STREAM_END) {
        return "is damaged or cut short (bzip2 code " + std::to_string(code) + ")";
    }
    if (left != 0) {
        return "ends " + std::to_string(left) + (left == 1 ? " byte" : " bytes") +
               " before its declared length";
    }
    if (stream[3] != '9') {
        return "is not block size 9 (BZh9)";
    }
    return {};
}

// Lowercase hex, two digits per byte.
void printDigest(const std::uint8_t digest[kMd5DigestSize], std::FILE* out) {
    for (std::size_t i = 0; i < kMd5DigestSize; ++i) {
        std::fprintf(out, "%02x", digest[i]);
    }
}

// Compares the file `oldName` with the header's size and digest.
bool reportOldFile(const char* oldName, const PayloadHeader& header, std::FILE* out) {
    // Reads the whole file and hashes it. Both comparisons are printed even when the first fails;
    // true only when both match.
    InputFile old;
    if (readInputFile(oldName, old) != kMakeSucceeded) {
        std::fprintf(out, "old file:     cannot be read: %s\n", oldName);
        return false;
    }
    const auto bytes = old.bytes();
    Md5Context context;
    md5Init(context);
    md5Append(context, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    std::uint8_t digest[kMd5DigestSize];
    md5Finish(context, digest);
    const bool sizeMatches = static_cast<std::int64_t>(bytes.size()) == header.oldsize;
    const bool digestMatches = std::memcmp(digest, header.oldmd5, kMd5DigestSize) == 0;
    std::fprintf(out, "old file:     %s: size %zu %s, MD5 ", oldName, bytes.size(),
                 sizeMatches ? "matches" : "DIFFERS from oldsize");
    printDigest(digest, out);
    std::fprintf(out, " %s\n", digestMatches ? "matches" : "DIFFERS from oldmd5");
    return sizeMatches && digestMatches;
}

// Why the header cannot be used, or "" when it can: first the rule the
// programs apply to an embedded payload, then the maker's own (a payload
// file holds nothing else, and its oldsize is a size some input can have).
std::string headerProblem(const PayloadHeader& header, std::size_t payloadSize) {
    // Built up front because two branches below report it.
    const std::string lengthsTold = "the header's lengths add up to " +
                                    std::to_string(claimedPayloadLength(header)) +
                                    " bytes, the file has " + std::to_string(payloadSize);
    // The programs' own refusals come first, then the maker's stricter rules. A length mismatch
    // that findHeaderFault lets through is reported further down as bytes after the streams.
    switch (findHeaderFault(header, payloadSize)) {
        case HeaderFault::negativeSize:
            return "a stream size or newsize is negative (the programs refuse it)";
        case HeaderFault::bodyTooLong:
            return "the stream sizes add up past 2^31 - 1 (the programs refuse it)";
        case HeaderFault::streamsPastBlock:
            return lengthsTold + " (the programs refuse it)";
        case HeaderFault::none:
            break;
    }
    if (header.oldsize < 0) {
        return "oldsize is negative: no input can match it";
    }
    if (claimedPayloadLength(header) != static_cast<std::int64_t>(payloadSize)) {
        return lengthsTold + " (bytes after the streams)";
    }
    return "";
}

// Decodes the three streams of a payload whose header is usable, prints
// their sizes and the records' figures, and adds to `broken` each rule of
// the container that they break.
void reportStreams(std::span<const std::uint8_t> payload, const PayloadHeader& header,
                   std::FILE* out, std::vector<std::string>& broken) {
    // Reached only when headerProblem found nothing, so the casts and subspans rely on its checks.
    // The extra stream is the rest of the body, not a span of extrasize bytes.
    const auto body = payload.subspan(kPayloadHeaderSize);
    const auto control = static_cast<std::size_t>(header.ctrlsize);
    const auto data = static_cast<std::size_t>(header.datasize);
    const char* names[3] = {"control", "data", "extra"};
    const std::span<const std::uint8_t> streams[3] = {
        body.subspan(0, control), body.subspan(control, data), body.subspan(control + data)};
    RecordWalk walk;
    walk.newSize = header.newsize;
    walk.oldSize = header.oldsize;
    std::int64_t lengths[3] = {};
    // All three streams are decoded even after one fails, so every size is printed. Only the
    // control stream is walked.
    for (int i = 0; i < 3; ++i) {
        const std::string problem = readStream(streams[i], i == 0 ? &walk : nullptr, lengths[i]);
        std::fprintf(out, "%-13s %zu bytes -> %lld bytes\n", (std::string(names[i]) + ":").c_str(),
                     streams[i].size(), static_cast<long long>(lengths[i]));
        if (!problem.empty()) {
            broken.push_back(std::string("the ") + names[i] + " stream " + problem);
        }
    }
    // Example: a control stream decoding to 30 bytes yields two records, and 6 bytes stay unwalked
    // in partial.
    if (lengths[0] % 12 != 0) {
        broken.push_back("the control stream is not a whole number of 12-byte records");
    }
    finishRecords(walk);
    const RecordFigures& figures = walk.figures;
    std::fprintf(out, "records:      %lld (%lld only move the old position), largest seek %lld\n",
                 static_cast<long long>(figures.records), static_cast<long long>(figures.seekOnly),
                 static_cast<long long>(figures.largestSeek));
    std::fprintf(out,
                 "runs:         data %lld bytes, extra %lld bytes; %lld data runs reach "
                 "outside the old file; the last record %s\n",
                 static_cast<long long>(figures.dataTotal),
                 static_cast<long long>(figures.extraTotal),
                 static_cast<long long>(figures.reachingOutside),
                 figures.lastEndsWithData ? "ends with data" : "ends with extra bytes");
    // A record fault is reported instead of the run totals. The totals are compared with the data
    // and extra stream lengths only when nothing else broke, because after a damaged stream or a
    // bad record they would mislead. Example: data runs adding to 1000 against a data stream of
    // 998 bytes.
    if (!figures.broken.empty()) {
        broken.push_back(figures.broken);
    } else if (broken.empty()) {
        if (figures.dataTotal != lengths[1]) {
            broken.push_back("the data runs do not add up to the data stream");
        }
        if (figures.extraTotal != lengths[2]) {
            broken.push_back("the extra runs do not add up to the extra stream");
        }
    }
}

}  // namespace

// An unreadable payload returns 1 without printing anything here.
int reportPayload(const char* payloadName, const char* oldName, std::FILE* out) {
    InputFile file;
    if (readInputFile(payloadName, file) != kMakeSucceeded) {
        return 1;
    }
    const std::span<const std::uint8_t> payload = file.bytes();
    PayloadHeader header;
    if (!readPayloadHeader(payload, header)) {
        std::fprintf(out, "payload:      %zu bytes, shorter than the 36-byte header\n",
                     payload.size());
        std::fprintf(out, "invariants:   BROKEN\n");
        return 1;
    }
    std::fprintf(out, "payload:      %s, %zu bytes\n", payloadName, payload.size());
    std::fprintf(
        out, "header:       ctrlsize %d, datasize %d, extrasize %d, newsize %d, oldsize %d\n",
        header.ctrlsize, header.datasize, header.extrasize, header.newsize, header.oldsize);
    std::fprintf(out, "oldmd5:       ");
    printDigest(header.oldmd5, out);
    std::fprintf(out, "\n");
    // A header fault stops here, before any stream span is cut from the payload.
    if (const std::string problem = headerProblem(header, payload.size()); !problem.empty()) {
        std::fprintf(out, "invariants:   BROKEN: %s\n", problem.c_str());
        return 1;
    }

    std::vector<std::string> broken;
    reportStreams(payload, header, out, broken);
    if (broken.empty()) {
        std::fprintf(out, "invariants:   hold\n");
    }
    for (const std::string& problem : broken) {
        std::fprintf(out, "invariants:   BROKEN: %s\n", problem.c_str());
    }
    // The old file's mismatch is not added to broken, so "invariants: hold" can still be followed
    // by a return of 1.
    const bool oldMatches = oldName == nullptr || reportOldFile(oldName, header, out);
    return broken.empty() && oldMatches ? 0 : 1;
}

}  // namespace mkpayload
