// mkpayload OLD NEW PAYLOAD: writes the payload that rebuilds NEW from OLD.
// mkpayload --inspect PAYLOAD [OLD]: describes a payload and checks it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tools/mkpayload/make_payload.h"
#include "tools/mkpayload/payload_report.h"
#include "tools/mkpayload/payload_verification.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: mkpayload [--stats] [--verify] OLD NEW PAYLOAD\n"
    "       mkpayload --inspect PAYLOAD [OLD]\n"
    "Writes PAYLOAD, which rebuilds the file NEW from the file OLD.\n"
    "  --stats     print records, stream sizes, input sizes and time taken\n"
    "  --verify    apply PAYLOAD to OLD with the patch job and fail unless it\n"
    "              rebuilds NEW byte for byte\n"
    "  --inspect   print PAYLOAD's header, streams and records and check the\n"
    "              container's rules; given OLD, check its size and MD5 too\n";

struct Arguments {
    bool stats = false;
    bool verify = false;
    bool inspect = false;
    const char* files[3] = {};
    int fileCount = 0;
};

// Returns false (after saying why) when the command line is not usable.
bool parseArguments(int argc, char** argv, Arguments& arguments) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            if (std::strcmp(argument, "--") == 0) {
                optionsEnded = true;
            } else if (std::strcmp(argument, "--stats") == 0) {
                arguments.stats = true;
            } else if (std::strcmp(argument, "--verify") == 0) {
                arguments.verify = true;
            } else if (std::strcmp(argument, "--inspect") == 0) {
                arguments.inspect = true;
            } else {
                std::fprintf(stderr, "mkpayload: unknown option '%s'\n%s", argument, kUsage);
                return false;
            }
            continue;
        }
        if (arguments.fileCount == 3) {
            std::fprintf(stderr, "mkpayload: too many arguments\n%s", kUsage);
            return false;
        }
        if (argument[0] == '\0') {
            std::fprintf(stderr, "mkpayload: empty file name\n%s", kUsage);
            return false;
        }
        arguments.files[arguments.fileCount++] = argument;
    }
    if (arguments.inspect) {
        if (arguments.stats || arguments.verify) {
            std::fprintf(stderr, "mkpayload: --inspect takes no other option\n%s", kUsage);
            return false;
        }
        if (arguments.fileCount < 1 || arguments.fileCount > 2) {
            std::fprintf(stderr, "mkpayload: --inspect expects PAYLOAD and optionally OLD\n%s",
                         kUsage);
            return false;
        }
        return true;
    }
    if (arguments.fileCount < 3) {
        std::fprintf(stderr, "mkpayload: expected OLD, NEW and PAYLOAD\n%s", kUsage);
        return false;
    }
    return true;
}

// Memory can run out in any of the maker's threads, where an exception would
// only abort the process: every thread ends here instead, with a message. No
// payload has been put in place; a partial one never is.
[[noreturn]] void outOfMemory() {
    static constexpr char kMessage[] = "mkpayload: out of memory\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    std::_Exit(kExitFailure);
}

// A report that could not be written (a full disk, a closed pipe) is a
// failure like any other.
int reportWritten(int exitStatus) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "mkpayload: cannot write to standard output\n");
        return kExitFailure;
    }
    return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler(outOfMemory);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return reportWritten(0);
    }
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        return kExitUsage;
    }
    if (arguments.inspect) {
        return reportWritten(
            mkpayload::reportPayload(arguments.files[0], arguments.files[1], stdout) == 0
                ? 0
                : kExitFailure);
    }
    mkpayload::PayloadStats stats;
    const char* const* files = arguments.files;
    const mkpayload::MakeStatus status =
        arguments.verify ? mkpayload::makeVerifiedPayload(files[0], files[1], files[2], stats)
                         : mkpayload::makePayload(files[0], files[1], files[2], stats);
    if (status != mkpayload::kMakeSucceeded) {
        return kExitFailure;
    }
    if (arguments.stats) {
        mkpayload::printPayloadStats(stats, stdout);
    }
    if (arguments.verify) {
        std::printf("verified:     %s rebuilds %s from %s\n", arguments.files[2],
                    arguments.files[1], arguments.files[0]);
    }
    return reportWritten(0);
}
