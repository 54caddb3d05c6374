#include "engine/patch_job.h"

#include <cstdio>
#include <cstring>

#include "engine/bzip2_stream_reader_internal.h"
#include "engine/job_messages.h"
#include "engine/job_resources_internal.h"
#include "engine/md5.h"
#include "engine/payload_header.h"
#include "engine/rebuild_output.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kMessageBufferSize = 256;

// Opens the input, measures it and reads it whole into `oldBytes`. The input
// stream is closed before this returns, whatever happened.
JobStatus readInput(const char* inputName, ByteBuffer& oldBytes, std::int32_t& oldLength) {
    FileHandle input(openFileForReading(inputName));
    if (!input) {
        return kJobInputOpenFailed;
    }
    const std::int64_t measured = measureFileLength(input.get());
    // A length that does not fit the container's sizes is never truncated.
    if (measured < 0 || measured > kLargestContainerSize) {
        return kJobInputReadFailed;
    }
    oldLength = static_cast<std::int32_t>(measured);
    oldBytes = allocateBytes(static_cast<std::size_t>(oldLength) + 1);
    if (!oldBytes) {
        return kJobInputReadFailed;
    }
    const std::size_t wanted = static_cast<std::size_t>(oldLength);
    if (std::fread(oldBytes.get(), 1, wanted, input.get()) < wanted) {
        return kJobInputReadFailed;
    }
    return kJobSucceeded;
}

// Positions a staging read stream at the start of its compressed stream. A
// sound header keeps every offset below 2^31, so long holds it on Windows too.
bool seekTo(std::FILE* stream, std::int64_t offset) {
    return std::fseek(stream, static_cast<long>(offset), SEEK_SET) == 0;
}

bool inputMatches(const PayloadHeader& header, const std::uint8_t* oldBytes,
                  std::int32_t oldLength) {
    Md5Context context;
    md5Init(context);
    md5Append(context, oldBytes, oldLength);
    std::uint8_t digest[kMd5DigestSize] = {};
    md5Finish(context, digest);
    if (std::memcmp(digest, header.oldmd5, kMd5DigestSize) != 0) {
        return false;
    }
    return oldLength == header.oldsize;
}

// The output replaces whatever had its name (see createFileForWriting): an
// output name that is a link to an input, or to any other file, never has
// the font written into that file.
JobStatus writeOutput(const char* outputName, const std::uint8_t* newBytes, std::int32_t newSize) {
    FileHandle output(createFileForWriting(outputName));
    if (!output) {
        return kJobOutputCreateFailed;
    }
    const std::size_t wanted = static_cast<std::size_t>(newSize);
    const bool written = std::fwrite(newBytes, 1, wanted, output.get()) == wanted;
    // Bytes still buffered can fail on close (a full disk): that is a short write too.
    const bool closed = std::fclose(output.release()) == 0;
    if (!written || !closed) {
        // A cut-short font under the output's name would install and then
        // fail; the file is the job's own (created new above), so it goes.
        deleteFileByName(outputName);
        return kJobWriteFailed;
    }
    return kJobSucceeded;
}

// Every step of the job. The handles are declared in the reverse of the
// clean-up order, so leaving this function by any path closes the readers
// (extra, data, control), then their streams, then the staging write stream,
// deletes "temp.bin", and frees the new and then the old buffer.
JobStatus runJobSteps(PatchPayload payload, const char* inputName, const char* outputName) {
    PayloadHeader header;
    if (!readPayloadHeader(payload, header)) {
        return kJobPatchReadFailed;
    }

    ByteBuffer oldBytes;
    ByteBuffer newBytes;
    StagingFileRemover stagingRemover(kStagingFileName);
    FileHandle stagingWrite;
    FileHandle controlStream;
    FileHandle dataStream;
    FileHandle extraStream;
    Bzip2StreamReader controlReader;
    Bzip2StreamReader dataReader;
    Bzip2StreamReader extraReader;

    std::int32_t oldLength = 0;
    if (const JobStatus status = readInput(inputName, oldBytes, oldLength);
        status != kJobSucceeded) {
        return status;
    }
    if (!inputMatches(header, oldBytes.get(), oldLength)) {
        return kJobInputMismatch;
    }

    // A damaged header must not make the job read outside the payload block
    // or size a buffer from a negative length.
    if (!payloadHeaderIsSound(header, payload.size())) {
        return kJobPatchReadFailed;
    }
    stagingWrite.reset(createFileForWriting(kStagingFileName));
    if (!stagingWrite) {
        return kJobStagingCreateFailed;
    }
    stagingRemover.arm();
    const std::size_t bodyLength =
        static_cast<std::size_t>(claimedPayloadLength(header)) - kPayloadHeaderSize;
    if (std::fwrite(payload.data() + kPayloadHeaderSize, 1, bodyLength, stagingWrite.get()) !=
            bodyLength ||
        std::fflush(stagingWrite.get()) != 0) {
        return kJobWriteFailed;
    }

    // All three are attempted before any failure counts.
    controlStream.reset(openFileForReading(kStagingFileName));
    dataStream.reset(openFileForReading(kStagingFileName));
    extraStream.reset(openFileForReading(kStagingFileName));
    if (!controlStream || !dataStream || !extraStream) {
        return kJobStagingOpenFailed;
    }
    if (!seekTo(controlStream.get(), 0) || !seekTo(dataStream.get(), header.ctrlsize) ||
        !seekTo(extraStream.get(), std::int64_t{header.ctrlsize} + header.datasize)) {
        return kJobStagingOpenFailed;
    }

    const bool controlOpened = controlReader.open(controlStream.get());
    const bool dataOpened = dataReader.open(dataStream.get());
    const bool extraOpened = extraReader.open(extraStream.get());
    if (!controlOpened || !dataOpened || !extraOpened) {
        return kJobDecoderOpenFailed;
    }

    std::printf("ctrlsize: 0x%x\n", static_cast<unsigned>(header.ctrlsize));
    std::printf("datasize: 0x%x\n", static_cast<unsigned>(header.datasize));
    std::printf("extrasize: 0x%x\n", static_cast<unsigned>(header.extrasize));

    newBytes = allocateBytes(static_cast<std::size_t>(header.newsize) + 1);
    if (!newBytes) {
        return kJobOutputCreateFailed;  // the output cannot be built in memory
    }
    const std::span<std::uint8_t> rebuilt(newBytes.get(), static_cast<std::size_t>(header.newsize));
    if (const JobStatus status = rebuildOutput(
            controlReader, dataReader, extraReader, rebuilt,
            std::span<const std::uint8_t>(oldBytes.get(), static_cast<std::size_t>(oldLength)));
        status != kJobSucceeded) {
        return status;
    }
    // The payload has no checksum of its own: its streams' CRCs are the only
    // proof that the output is the font it was made for, and the library
    // checks them only when a stream is decoded to its end marker.
    if (!controlReader.verifyToEnd() || !dataReader.verifyToEnd() || !extraReader.verifyToEnd()) {
        return kJobPatchReadFailed;
    }
    return writeOutput(outputName, newBytes.get(), header.newsize);
}

void reportFailure(JobStatus status, const char* inputName, const char* outputName) {
    const char* text = jobMessageTemplate(status);
    if (text == nullptr) {
        return;
    }
    char message[kMessageBufferSize];
    std::snprintf(message, sizeof message, text,
                  jobMessageNamesOutput(status) ? outputName : inputName);
    showMessage(message, kErrorTitle, MessageIcon::error);
}

}  // namespace

StagingFileRemover::~StagingFileRemover() {
    if (armed_) {
        deleteFileByName(name_);
    }
}

JobStatus runPatchJob(PatchPayload payload, const char* inputName, const char* outputName) {
    const JobStatus status = runJobSteps(payload, inputName, outputName);
    if (status != kJobSucceeded) {
        reportFailure(status, inputName, outputName);
    }
    return status;
}
