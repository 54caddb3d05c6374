/*
 * Proves a payload by applying it with the engine's patch job and comparing the output with the
 * expected new file. verifyPayload resolves the old file, makes a scratch folder, and hands both
 * to runJobIn. runJobIn switches the process's working directory, stdout and dialog handler for
 * the job's run and then restores all three, so the rebuilt file lands in the scratch folder.
 * makeVerifiedPayload writes the payload under a reserved unique name beside the target and
 * renames it into place only after verification passes.
 */
#include "tools/mkpayload/payload_verification.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/patch_job.h"
#include "platform/dialog_seam.h"
#include "platform/native/terminal_text.h"
#include "tools/mkpayload/input_file.h"
#include "tools/mkpayload/make_payload.h"
#include "tools/mkpayload/payload_file.h"

namespace mkpayload {

namespace {

// A relative name: the job writes it into whichever folder it runs in.
constexpr char kRebuiltName[] = "rebuilt.bin";

// The job reports its failures as dialogs: they go to stderr, as the tool's
// own messages do.
MessageAnswer printDialogToStderr(const DialogRequest& request) {
    // Answers ok to every dialog, so the job continues without waiting for anyone.
    std::fprintf(stderr, "mkpayload: patch job: %s\n", terminalTextFromCp932(request.text).c_str());
    return MessageAnswer::ok;
}

// Runs the job with the current directory moved to `folder`, its dialogs on
// stderr and its diagnostic lines (stdout) discarded, and puts all of it back.
JobStatus runJobIn(const std::string& folder, PatchPayload payload, const char* oldPath) {
    // A descriptor of the current directory lets fchdir return to it later, whatever its path.
    // Failing to save it or to enter the folder returns -1 before anything else changes.
    const int savedDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (savedDirectory < 0 || chdir(folder.c_str()) != 0) {
        if (savedDirectory >= 0) {
            close(savedDirectory);
        }
        return -1;
    }
    // This flush sends output buffered earlier to the real stdout. The flush after the job
    // discards the job's own buffered lines. If dup or open fails, stdout is left as it is and the
    // job's lines stay visible.
    std::fflush(stdout);
    const int savedOutput = dup(STDOUT_FILENO);
    const int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedOutput >= 0 && discard >= 0) {
        dup2(discard, STDOUT_FILENO);
    }
    const DialogHandler previous = setDialogHandler(printDialogToStderr);
    const JobStatus status = runPatchJob(payload, oldPath, kRebuiltName);
    setDialogHandler(previous);
    std::fflush(stdout);
    if (savedOutput >= 0) {
        dup2(savedOutput, STDOUT_FILENO);
        close(savedOutput);
    }
    if (discard >= 0) {
        close(discard);
    }
    // Fails with -1 when the process cannot get back, since relative paths used afterwards would
    // resolve in the scratch folder.
    const bool returned = fchdir(savedDirectory) == 0;
    close(savedDirectory);
    return returned ? status : -1;
}

// The first offset at which the two files differ, or -1 when they are equal.
std::int64_t firstDifference(const InputFile& rebuilt, const InputFile& expected) {
    const auto a = rebuilt.bytes();
    const auto b = expected.bytes();
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t at = 0; at < common; ++at) {
        if (a[at] != b[at]) {
            return static_cast<std::int64_t>(at);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<std::int64_t>(common);
}

// An empty name prints without the separating space.
MakeStatus refuse(const char* why, const char* name) {
    std::fprintf(stderr, "mkpayload: verify: %s%s%s\n", why, name[0] != '\0' ? " " : "", name);
    return kMakeVerifyFailed;
}

}  // namespace

MakeStatus verifyPayload(const char* oldName, const char* newName, const char* payloadName) {
    char oldPath[PATH_MAX];
    // Absolute because the job runs with the scratch folder as its working directory, where a
    // relative oldName would not resolve.
    if (realpath(oldName, oldPath) == nullptr) {
        return refuse("cannot resolve", oldName);
    }
    InputFile payload;
    if (readInputFile(payloadName, payload) != kMakeSucceeded) {
        return refuse("cannot read the payload", payloadName);
    }
    const char* temporary = std::getenv("TMPDIR");
    std::string folder =
        std::string(temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp") +
        "/mkpayload-verify-XXXXXX";
    // mkdtemp rewrites the Xs in folder's own buffer, so folder then names the folder it created.
    if (mkdtemp(folder.data()) == nullptr) {
        return refuse("cannot make a scratch folder like", folder.c_str());
    }
    const JobStatus status = runJobIn(folder, payload.bytes(), oldPath);
    const std::string rebuiltPath = folder + "/" + kRebuiltName;
    MakeStatus result = kMakeSucceeded;
    if (status != 0) {
        std::fprintf(stderr, "mkpayload: verify: the patch job failed (status %d) on %s\n", status,
                     payloadName);
        result = kMakeVerifyFailed;
    } else {
        InputFile rebuilt;
        InputFile expected;
        if (readInputFile(rebuiltPath.c_str(), rebuilt) != kMakeSucceeded ||
            readInputFile(newName, expected) != kMakeSucceeded) {
            result = refuse("cannot read back the rebuilt file or", newName);
        } else if (const std::int64_t at = firstDifference(rebuilt, expected); at >= 0) {
            std::fprintf(stderr,
                         "mkpayload: verify: %s does not rebuild %s: the rebuilt file (%zu bytes) "
                         "differs from it (%zu bytes) at offset %lld\n",
                         payloadName, newName, rebuilt.bytes().size(), expected.bytes().size(),
                         static_cast<long long>(at));
            result = kMakeVerifyFailed;
        }
    }
    // Removes only these two names. rmdir fails and leaves the folder if anything else is in it.
    std::remove(rebuiltPath.c_str());
    std::remove((folder + "/" + kStagingFileName).c_str());
    rmdir(folder.c_str());
    return result;
}

MakeStatus makeVerifiedPayload(const char* oldName, const char* newName, const char* payloadName,
                               PayloadStats& stats) {
    if (const MakeStatus status = checkPayloadPath(payloadName, oldName, newName);
        status != kMakeSucceeded) {
        return status;
    }
    // A unique name: the maker's own rename then lands on this placeholder.
    std::string unverified = std::string(payloadName) + ".unverified-XXXXXX";
    // mkstemp creates the file and reserves the name. It is closed at once because makePayload
    // writes to it by name.
    const int placeholder = mkstemp(unverified.data());
    if (placeholder < 0) {
        std::fprintf(stderr, "mkpayload: cannot create a file beside '%s': %s\n", payloadName,
                     std::strerror(errno));
        return kMakeWriteFailed;
    }
    close(placeholder);
    // A failed make removes the placeholder, so nothing new remains beside the target.
    if (const MakeStatus status = makePayload(oldName, newName, unverified.c_str(), stats);
        status != kMakeSucceeded) {
        unlink(unverified.c_str());
        return status;
    }
    if (verifyPayload(oldName, newName, unverified.c_str()) == kMakeSucceeded) {
        if (rename(unverified.c_str(), payloadName) != 0) {
            std::fprintf(stderr, "mkpayload: cannot replace '%s': %s\n", payloadName,
                         std::strerror(errno));
            unlink(unverified.c_str());
            return kMakeWriteFailed;
        }
        return kMakeSucceeded;
    }
    // The failed payload is moved only when the .failed path passes the same check as the target.
    // Otherwise it keeps its unique name, which is printed.
    const std::string failed = std::string(payloadName) + ".failed";
    const bool movedAside = checkPayloadPath(failed.c_str(), oldName, newName) == kMakeSucceeded &&
                            rename(unverified.c_str(), failed.c_str()) == 0;
    std::fprintf(stderr, "mkpayload: %s FAILED verification; kept as %s, not as %s\n", payloadName,
                 movedAside ? failed.c_str() : unverified.c_str(), payloadName);
    return kMakeVerifyFailed;
}

}  // namespace mkpayload
