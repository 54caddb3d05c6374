/*
 * Takes a payload apart and checks it without sharing code with the maker: inspectPayload splits
 * the body after the fixed header into control, data and extra streams by the header's lengths and
 * decompresses each through decompressWhole, then decodes the control bytes into records.
 * checkRecordInvariants and applyInspectedPayload both work on that InspectedPayload;
 * rebuildProblem chains inspection and rebuilding and compares the result with the expected new
 * file. Every check returns an empty string on success and otherwise a one-line description of the
 * first problem found.
 */
#include "tests/mkpayload/payload_inspection.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>

#include "engine/payload_header.h"

std::string decompressWhole(std::span<const std::uint8_t> stream, Bytes& out) {
    if (stream.size() < 4 || std::memcmp(stream.data(), "BZh9", 4) != 0) {
        return "stream does not begin with BZh9";
    }
    bz_stream state{};
    if (BZ2_bzDecompressInit(&state, 0, 0) != BZ_OK) {
        return "decoder init failed";
    }
    state.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(stream.data()));
    state.avail_in = static_cast<unsigned>(stream.size());
    int code = BZ_OK;
    std::uint8_t chunk[1 << 16];
    // Output comes in 64 KiB chunks. A full chunk means more output may still be pending, so the
    // loop goes round again even when all input has been consumed.
    while (code == BZ_OK) {
        state.next_out = reinterpret_cast<char*>(chunk);
        state.avail_out = sizeof chunk;
        code = BZ2_bzDecompress(&state);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - state.avail_out));
        // The decoder wants more input but none is left. Without this break the loop would keep
        // calling BZ2_bzDecompress with nothing to feed it.
        if (code == BZ_OK && state.avail_in == 0 && state.avail_out != 0) {
            break;  // input used up without an end marker
        }
    }
    // Bytes still unread after the end marker. Together with the code check below, this makes a
    // stream valid only if it ends exactly on its last byte.
    const unsigned left = state.avail_in;
    BZ2_bzDecompressEnd(&state);
    if (code != BZ_STREAM_END) {
        return "stream is damaged or cut short (code " + std::to_string(code) + ")";
    }
    if (left != 0) {
        return "stream ends " + std::to_string(left) + (left == 1 ? " byte" : " bytes") +
               " before its declared length";
    }
    return {};
}

std::string inspectPayload(const Bytes& payload, InspectedPayload& inspected) {
    PayloadHeader header;
    if (!readPayloadHeader(payload, header)) {
        return "shorter than the header";
    }
    // The header fields are copied before they are validated, so a caller can still see them after
    // a failure.
    inspected.ctrlsize = header.ctrlsize;
    inspected.datasize = header.datasize;
    inspected.extrasize = header.extrasize;
    inspected.newsize = header.newsize;
    inspected.oldsize = header.oldsize;
    std::memcpy(inspected.oldmd5, header.oldmd5, 16);
    // This must come before the length sum and the size_t casts below, since a negative length
    // would turn into a huge offset.
    if (header.ctrlsize < 0 || header.datasize < 0 || header.extrasize < 0) {
        return "negative stream length";
    }
    if (claimedPayloadLength(header) != static_cast<std::int64_t>(payload.size())) {
        return "header lengths do not add up to the file size";
    }
    const std::span<const std::uint8_t> body(payload.data() + kPayloadHeaderSize,
                                             payload.size() - kPayloadHeaderSize);
    const std::size_t ctrl = static_cast<std::size_t>(header.ctrlsize);
    const std::size_t data = static_cast<std::size_t>(header.datasize);
    if (std::string problem = decompressWhole(body.subspan(0, ctrl), inspected.control);
        !problem.empty()) {
        return "control " + problem;
    }
    if (std::string problem = decompressWhole(body.subspan(ctrl, data), inspected.data);
        !problem.empty()) {
        return "data " + problem;
    }
    if (std::string problem = decompressWhole(body.subspan(ctrl + data), inspected.extra);
        !problem.empty()) {
        return "extra " + problem;
    }
    // Each record is three little-endian 32-bit fields, in the order datalen, extralen, oldseek.
    if (inspected.control.size() % 12 != 0) {
        return "control stream is not a whole number of records";
    }
    for (std::size_t at = 0; at < inspected.control.size(); at += 12) {
        const std::uint8_t* bytes = inspected.control.data() + at;
        inspected.records.push_back({readLittleEndian32(bytes), readLittleEndian32(bytes + 4),
                                     readLittleEndian32(bytes + 8)});
    }
    return {};
}

std::string checkRecordInvariants(const InspectedPayload& inspected, std::int64_t newSize) {
    if (inspected.newsize != newSize) {
        return "newsize differs from the new file's length";
    }
    std::int64_t newPosition = 0;
    std::int64_t dataTotal = 0;
    std::int64_t extraTotal = 0;
    for (std::size_t i = 0; i < inspected.records.size(); ++i) {
        const InspectedPayload::Record& record = inspected.records[i];
        if (record.datalen < 0 || record.extralen < 0) {
            return "record " + std::to_string(i) + " has a negative length";
        }
        // The check runs before the record's lengths are added, so a record that starts at newSize
        // fails even when both its lengths are 0. For example, with newSize 100, records (60,0)
        // and (40,0) reach exactly 100, and a third (0,0) is rejected.
        if (newPosition >= newSize) {
            return "record " + std::to_string(i) + " follows the end of the new file";
        }
        // Sums are kept in 64 bits so that adding two int32 lengths cannot overflow.
        newPosition += std::int64_t{record.datalen} + record.extralen;
        dataTotal += record.datalen;
        extraTotal += record.extralen;
        if (newPosition > newSize) {
            return "record " + std::to_string(i) + " runs past newsize";
        }
    }
    if (newPosition != newSize) {
        return "records end at " + std::to_string(newPosition) + ", not at newsize";
    }
    if (dataTotal != static_cast<std::int64_t>(inspected.data.size())) {
        return "data runs do not add up to the data stream";
    }
    if (extraTotal != static_cast<std::int64_t>(inspected.extra.size())) {
        return "extra runs do not add up to the extra stream";
    }
    return {};
}

Bytes applyInspectedPayload(const InspectedPayload& inspected, const Bytes& oldFile) {
    Bytes rebuilt;
    std::int64_t oldPosition = 0;
    std::size_t dataAt = 0;
    std::size_t extraAt = 0;
    for (const InspectedPayload::Record& record : inspected.records) {
        for (std::int32_t i = 0; i < record.datalen && dataAt < inspected.data.size(); ++i) {
            std::uint8_t byte = inspected.data[dataAt++];
            const std::int64_t from = oldPosition + i;
            if (from >= 0 && from < static_cast<std::int64_t>(oldFile.size())) {
                // Addition wraps modulo 256. For example, data 0x05 over old 0xFE gives 0x03.
                // Outside the old file, which oldseek can reach in either direction, the data byte
                // is used as it is.
                byte = static_cast<std::uint8_t>(byte + oldFile[static_cast<std::size_t>(from)]);
            }
            rebuilt.push_back(byte);
        }
        oldPosition += record.datalen;
        for (std::int32_t i = 0; i < record.extralen && extraAt < inspected.extra.size(); ++i) {
            rebuilt.push_back(inspected.extra[extraAt++]);
        }
        oldPosition += record.oldseek;
        // Records after the one that reaches newsize are ignored. Runs that are short because a
        // stream ran out simply give fewer bytes.
        if (static_cast<std::int64_t>(rebuilt.size()) >= inspected.newsize) {
            break;
        }
    }
    return rebuilt;
}

std::string rebuildProblem(const Bytes& payload, const Bytes& oldFile, const Bytes& newFile) {
    InspectedPayload inspected;
    if (std::string problem = inspectPayload(payload, inspected); !problem.empty()) {
        return problem;
    }
    const Bytes rebuilt = applyInspectedPayload(inspected, oldFile);
    // Checking the sizes first makes the three-iterator std::mismatch below stay inside newFile.
    // Note that the record invariants are not checked here.
    if (rebuilt.size() != newFile.size()) {
        return "rebuilds " + std::to_string(rebuilt.size()) + " bytes, not " +
               std::to_string(newFile.size());
    }
    const auto [differs, unused] = std::mismatch(rebuilt.begin(), rebuilt.end(), newFile.begin());
    if (differs != rebuilt.end()) {
        return "rebuilds a different byte at offset " + std::to_string(differs - rebuilt.begin());
    }
    return "";
}
