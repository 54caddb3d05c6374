#include "tools/mkpayload/stream_compression.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace mkpayload {

namespace {

constexpr int kBlockSize = 9;  // 900 kB blocks
constexpr int kQuiet = 0;
constexpr int kDefaultWorkFactor = 0;

// The output grows by this much whenever the compressor fills it.
constexpr std::size_t kOutputStep = 1 << 16;

MakeStatus reportFailure(int bzStatus) {
    std::fprintf(stderr, "mkpayload: bzip2 compression failed (code %d)\n", bzStatus);
    return bzStatus == BZ_MEM_ERROR ? kMakeOutOfMemory : kMakeCompressFailed;
}

MakeStatus reportSortFailure() {
    std::fprintf(stderr, "mkpayload: out of memory for sorting a bzip2 block\n");
    return kMakeOutOfMemory;
}

// Gives the compressor room to write after what it has written so far.
void growOutput(StreamCompressor& compressor) {
    const std::size_t written =
        compressor.output.size() - static_cast<std::size_t>(compressor.stream.avail_out);
    compressor.output.resize(written + kOutputStep);
    compressor.stream.next_out = reinterpret_cast<char*>(compressor.output.data() + written);
    compressor.stream.avail_out = static_cast<unsigned int>(kOutputStep);
}

}  // namespace

StreamCompressor::~StreamCompressor() {
    if (open) {
        BZ2_bzCompressEnd(&stream);
    }
}

namespace {

// Input held back before the encoder is chosen.
constexpr std::size_t kHeldBackInput = 1 << 20;

// Input that bzip2's first stage shrinks at least this many times holds
// runs enough for the project's encoder to be the faster: several times on
// a near-identical pair's data stream, which libbzip2 reads and sorts byte
// by byte, and a fifth to a third on the data streams of related fonts
// (shrinking 2.3-4.3 times). On mixed bytes (extra and control streams,
// about 1) libbzip2's own sort is the faster.
constexpr std::size_t kRunsShrinkAtLeast = 2;

MakeStatus appendToLibrary(StreamCompressor& compressor, std::span<const std::uint8_t> piece) {
    // The library's source pointer is not const, but it only reads; a piece
    // beyond its unsigned count goes in several steps.
    while (!piece.empty()) {
        const std::size_t step = std::min<std::size_t>(piece.size(), UINT_MAX / 2);
        compressor.stream.next_in =
            reinterpret_cast<char*>(const_cast<std::uint8_t*>(piece.data()));
        compressor.stream.avail_in = static_cast<unsigned int>(step);
        while (compressor.stream.avail_in != 0) {
            if (compressor.stream.avail_out == 0) {
                growOutput(compressor);
            }
            if (const int status = BZ2_bzCompress(&compressor.stream, BZ_RUN);
                status != BZ_RUN_OK) {
                return reportFailure(status);
            }
        }
        piece = piece.subspan(step);
    }
    return kMakeSucceeded;
}

MakeStatus startRuns(StreamCompressor& compressor, std::span<const std::uint8_t> held) {
    compressor.encoder = StreamCompressor::Encoder::runs;
    startBzip2(compressor.runs);
    appendToBzip2(compressor.runs, held);
    return compressor.runs.failed ? reportSortFailure() : kMakeSucceeded;
}

MakeStatus startLibrary(StreamCompressor& compressor, std::span<const std::uint8_t> held) {
    compressor.encoder = StreamCompressor::Encoder::library;
    if (const int status =
            BZ2_bzCompressInit(&compressor.stream, kBlockSize, kQuiet, kDefaultWorkFactor);
        status != BZ_OK) {
        return reportFailure(status);
    }
    compressor.open = true;
    compressor.output.clear();
    compressor.stream.avail_out = 0;
    growOutput(compressor);
    return appendToLibrary(compressor, held);
}

bool runsArePlenty(std::span<const std::uint8_t> held) {
    return firstStageSize(held) * kRunsShrinkAtLeast <= held.size();
}

// Chooses the encoder from the input held back, starts it and gives it
// that input.
MakeStatus chooseEncoder(StreamCompressor& compressor) {
    const std::vector<std::uint8_t> held = std::move(compressor.heldBack);
    compressor.heldBack = {};
    return runsArePlenty(held) ? startRuns(compressor, held) : startLibrary(compressor, held);
}

MakeStatus finishLibrary(StreamCompressor& compressor, CompressedStream& output);

// A whole stream of at most this much input is compressed by both encoders
// and the smaller kept. Neither is the smaller on every input: the
// project's was on every such stream of the reference pairs, by up to 4 %
// (the demo pairs' control and extra streams), but libbzip2's is on some
// larger ones (DejaVu Sans -> Condensed's 35 kB control stream, by 3
// bytes). The second encoder costs about 2 ms on such a stream, while the
// other thread is mostly still on a longer one; on larger streams the two
// differ by hundredths of a percent.
constexpr std::size_t kBothEncodersInput = 1 << 15;

// The smaller of the two encoders' streams of the held-back input; a tie
// goes to the encoder the first stage would choose.
MakeStatus compressWithBoth(StreamCompressor& compressor, CompressedStream& output) {
    const std::vector<std::uint8_t> held = std::move(compressor.heldBack);
    compressor.heldBack = {};
    CompressedStream own;
    if (const MakeStatus status = startRuns(compressor, held); status != kMakeSucceeded) {
        return status;
    }
    own.bytes = finishBzip2(compressor.runs);
    if (compressor.runs.failed) {
        return reportSortFailure();
    }
    CompressedStream library;
    if (const MakeStatus status = startLibrary(compressor, held); status != kMakeSucceeded) {
        return status;
    }
    if (const MakeStatus status = finishLibrary(compressor, library); status != kMakeSucceeded) {
        return status;
    }
    const bool ownFirst = runsArePlenty(held);
    const bool ownWins = own.size() < library.size() || (own.size() == library.size() && ownFirst);
    compressor.encoder =
        ownWins ? StreamCompressor::Encoder::runs : StreamCompressor::Encoder::library;
    output = ownWins ? std::move(own) : std::move(library);
    return kMakeSucceeded;
}

MakeStatus finishLibrary(StreamCompressor& compressor, CompressedStream& output) {
    compressor.stream.avail_in = 0;
    for (;;) {
        if (compressor.stream.avail_out == 0) {
            growOutput(compressor);
        }
        const int status = BZ2_bzCompress(&compressor.stream, BZ_FINISH);
        if (status == BZ_STREAM_END) {
            break;
        }
        if (status != BZ_FINISH_OK) {
            return reportFailure(status);
        }
    }
    compressor.output.resize(compressor.output.size() - compressor.stream.avail_out);
    output.bytes = std::move(compressor.output);
    BZ2_bzCompressEnd(&compressor.stream);
    compressor.open = false;
    return kMakeSucceeded;
}

}  // namespace

MakeStatus startCompressor(StreamCompressor& compressor) {
    compressor.encoder = StreamCompressor::Encoder::undecided;
    compressor.heldBack.clear();
    return kMakeSucceeded;
}

MakeStatus appendToCompressor(StreamCompressor& compressor, std::span<const std::uint8_t> piece) {
    if (compressor.encoder == StreamCompressor::Encoder::undecided) {
        const std::size_t taken =
            std::min(piece.size(), kHeldBackInput - compressor.heldBack.size());
        compressor.heldBack.insert(compressor.heldBack.end(), piece.begin(),
                                   piece.begin() + static_cast<std::ptrdiff_t>(taken));
        piece = piece.subspan(taken);
        if (compressor.heldBack.size() < kHeldBackInput) {
            return kMakeSucceeded;
        }
        if (const MakeStatus status = chooseEncoder(compressor); status != kMakeSucceeded) {
            return status;
        }
    }
    if (compressor.encoder == StreamCompressor::Encoder::runs) {
        appendToBzip2(compressor.runs, piece);
        return compressor.runs.failed ? reportSortFailure() : kMakeSucceeded;
    }
    return appendToLibrary(compressor, piece);
}

MakeStatus finishCompressor(StreamCompressor& compressor, CompressedStream& output) {
    if (compressor.encoder == StreamCompressor::Encoder::undecided &&
        compressor.heldBack.size() <= kBothEncodersInput) {
        return compressWithBoth(compressor, output);
    }
    if (compressor.encoder == StreamCompressor::Encoder::undecided) {
        if (const MakeStatus status = chooseEncoder(compressor); status != kMakeSucceeded) {
            return status;
        }
    }
    if (compressor.encoder == StreamCompressor::Encoder::runs) {
        output.bytes = finishBzip2(compressor.runs);
        return compressor.runs.failed ? reportSortFailure() : kMakeSucceeded;
    }
    return finishLibrary(compressor, output);
}

MakeStatus compressStream(BytePieces pieces, CompressedStream& output) {
    StreamCompressor compressor;
    MakeStatus status = startCompressor(compressor);
    for (const auto piece : pieces) {
        if (status == kMakeSucceeded) {
            status = appendToCompressor(compressor, piece);
        }
    }
    return status == kMakeSucceeded ? finishCompressor(compressor, output) : status;
}

}  // namespace mkpayload
