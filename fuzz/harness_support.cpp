/*
 * Support shared by the fuzz targets. prepareHarness silences stdout unless TAVRIN_FUZZ_VERBOSE is
 * "1", routes dialogs to a counter, and moves the process into a fresh scratch folder that an
 * atexit hook empties and removes. The remaining helpers abort through require on any broken
 * expectation, move whole files in and out of that folder, and build little-endian fields and MD5
 * digests.
 */
#include "fuzz/harness_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/md5.h"
#include "platform/dialog_seam.h"

namespace {

bool verbose = false;
int dialogCount = 0;
std::string scratchFolder;

// Every dialog is answered with ok and counted; takeDialogCount returns the count and resets it.
MessageAnswer countDialog(const DialogRequest&) {
    ++dialogCount;
    return MessageAnswer::ok;
}

// A session that ends normally leaves no scratch folder behind; after a crash
// it stays for inspection.
void removeScratchFolder() {
    // When the folder cannot be entered nothing is deleted, so the removals below never act on
    // another directory.
    if (::chdir(scratchFolder.c_str()) != 0) {
        return;
    }
    // Only these names are removed. A file under any other name keeps the folder non-empty, so
    // rmdir fails and the folder stays.
    for (const char* name :
         {"input.bin", "output.bin", "temp.bin", "old.bin", "new.bin", "payload.bin"}) {
        std::remove(name);
    }
    if (::chdir("/") == 0) {
        ::rmdir(scratchFolder.c_str());
    }
}

}  // namespace

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz harness: broken invariant: %s\n", what);
        std::abort();
    }
}

bool switchedOn(const char* name) {
    const char* value = std::getenv(name);
    // Only the exact value "1" switches a setting on; "true" or "10" do not.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

void prepareHarness() {
    verbose = switchedOn("TAVRIN_FUZZ_VERBOSE");
    // The job's diagnostic lines would drown the fuzzer's own report.
    if (!verbose) {
        require(std::freopen("/dev/null", "w", stdout) != nullptr, "stdout silenced");
    }
    setDialogHandler(countDialog);

    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the six X's in place, which is
    // why the string's own buffer is passed to it.
    scratchFolder =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tavrin-fuzz-XXXXXX";
    require(::mkdtemp(scratchFolder.data()) != nullptr, "scratch folder created");
    require(::chdir(scratchFolder.c_str()) == 0, "moved into the scratch folder");
    std::atexit(removeScratchFolder);
}

bool harnessIsVerbose() {
    return verbose;
}

int takeDialogCount() {
    const int count = dialogCount;
    dialogCount = 0;
    return count;
}

bool fileExists(const char* name) {
    struct stat info;
    // lstat does not follow links, so a link counts as existing even when it is dangling.
    return ::lstat(name, &info) == 0;
}

void writeWholeFile(const char* name, std::span<const std::uint8_t> bytes) {
    std::FILE* stream = std::fopen(name, "wb");
    require(stream != nullptr, "scratch file created");
    require(std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size(),
            "scratch file written");
    require(std::fclose(stream) == 0, "scratch file closed");
}

ByteVector readWholeFile(const char* name) {
    ByteVector bytes;
    std::FILE* stream = std::fopen(name, "rb");
    require(stream != nullptr, "file opened for reading");
    std::uint8_t chunk[65536];
    std::size_t count = 0;
    // fread returns 0 both at end of file and on error; the ferror check afterwards tells the two
    // apart.
    while ((count = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
    require(std::ferror(stream) == 0, "file read");
    std::fclose(stream);
    return bytes;
}

std::int32_t fieldAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // Builds the value from the highest byte down, so the bytes 0x01 0x02 0x03 0x04 give
    // 0x04030201.
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | bytes[offset + static_cast<std::size_t>(i)];
    }
    return static_cast<std::int32_t>(value);
}

void storeField(std::uint8_t* bytes, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

void appendField(ByteVector& bytes, std::int32_t value) {
    bytes.resize(bytes.size() + 4);
    storeField(bytes.data() + bytes.size() - 4, value);
}

void digestBytes(std::span<const std::uint8_t> bytes, std::uint8_t digest[16]) {
    Md5Context context;
    md5Init(context);
    md5Append(context, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    md5Finish(context, digest);
}
