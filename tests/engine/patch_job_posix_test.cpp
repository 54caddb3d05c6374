// Failures that need POSIX means to provoke: device files, process limits.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "tests/engine/patch_job_fixture.h"
#include "tests/support/build_kind.h"
#include "tests/support/child_process.h"

namespace {

PayloadRecipe smallRecipe() {
    return PayloadRecipe{{1, 2, 3, 4}, {{4, 1, 0}}, {1, 1, 1, 1}, {'z'}, 5};
}

class PatchJobPosixTest : public PatchJobTest {
  protected:
    void SetUp() override { writeFileBytes(kInputName, smallRecipe().oldFile); }
};

TEST_F(PatchJobPosixTest, InputThatYieldsFewerBytesThanItsLength) {
    // sysfs files claim 4096 bytes and deliver a few.
    const char* shortFile = "/sys/devices/system/cpu/online";
    if (!std::filesystem::exists(shortFile)) {
        GTEST_SKIP() << shortFile << " is not there to read short";
    }
    std::filesystem::create_symlink(shortFile, "short.ttc");
    EXPECT_EQ(runJob(buildPayload(smallRecipe()), "short.ttc"), kJobInputReadFailed);
    expectOnlyError("ファイルの読み込みに失敗.");
    EXPECT_FALSE(exists(kOutputName));
}

// Child processes check their one message without allocating, since some of
// them run with no memory to spare.
std::string expectedChildText;
bool childTextMatched = false;

MessageAnswer checkChildMessage(const DialogRequest& request) {
    childTextMatched = std::strcmp(request.text, expectedChildText.c_str()) == 0;
    return MessageAnswer::ok;
}

Bytes childPayload;
std::string childInput;
const char* childOutput = kOutputName;

// The job's status, or 100 + status when its message was not the expected one.
int runChildJob() {
    setDialogHandler(checkChildMessage);
    const JobStatus status =
        runPatchJob(PatchPayload(childPayload), childInput.c_str(), childOutput);
    return childTextMatched ? status : 100 + status;
}

void prepareChild(const Bytes& payload, const char* input, const char* utf8Message) {
    childPayload = payload;
    childInput = input;
    expectedChildText = cp932FromUtf8(utf8Message);
    childTextMatched = false;
}

// Neither "temp.bin" nor the output is written through a symbolic link: not
// into a file it points at, and not into a new file where it dangles. The
// link is replaced and the job goes on.
TEST_F(PatchJobPosixTest, SymbolicLinksAreReplacedNotFollowed) {
    const Bytes victim = {'m', 'i', 'n', 'e'};
    struct LinkCase {
        const char* linkName;
        const char* target;
    };
    const LinkCase cases[] = {
        {kStagingName, "victim.txt"}, {kStagingName, "created-through-link.bin"},
        {kOutputName, "victim.txt"},  {kOutputName, "created-through-link.bin"},
        {kOutputName, kInputName},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.linkName) + " -> " + c.target);
        writeFileBytes("victim.txt", victim);
        std::filesystem::create_symlink(c.target, c.linkName);
        EXPECT_EQ(runJob(buildPayload(smallRecipe())), kJobSucceeded);
        EXPECT_FALSE(std::filesystem::is_symlink(kOutputName));
        EXPECT_EQ(readFileBytes(kOutputName), (Bytes{2, 3, 4, 5, 'z'}));
        EXPECT_EQ(readFileBytes("victim.txt"), victim);
        EXPECT_EQ(readFileBytes(kInputName), smallRecipe().oldFile);
        EXPECT_FALSE(exists("created-through-link.bin"));
        std::filesystem::remove(kOutputName);
    }
}

// Root may write and remove any file, so a child that must meet the file
// permissions an ordinary user meets becomes one (nobody) when the tests run
// as root, with the scratch folder left writable to it.
bool becomeOrdinaryUser() {
    if (geteuid() != 0) {
        return true;
    }
    const uid_t nobody = 65534;
    return chmod(".", 0777) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0 &&
           geteuid() == nobody;
}

// The job as an ordinary user; 200 when the child could not become one.
int runChildJobAsOrdinaryUser() {
    return becomeOrdinaryUser() ? runChildJob() : 200;
}

// A read-only file under the name of the output or of "temp.bin" is the
// user's to keep: the job refuses to create that file and leaves it as it was.
TEST_F(PatchJobPosixTest, ReadOnlyFileUnderAWrittenNameIsKept) {
    struct ReadOnlyCase {
        const char* name;
        JobStatus status;
        const char* message;
    };
    const ReadOnlyCase cases[] = {
        {kOutputName, kJobOutputCreateFailed, "ファイル 'new.bin' が作れない."},
        {kStagingName, kJobStagingCreateFailed, "一時ファイルを作れない."},
    };
    const Bytes theirs = {'k', 'e', 'e', 'p'};
    for (const ReadOnlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(c.name, theirs);
        ASSERT_EQ(chmod(c.name, 0444), 0);
        prepareChild(buildPayload(smallRecipe()), kInputName, c.message);
        EXPECT_EQ(exitStatusInChild(runChildJobAsOrdinaryUser), c.status);
        EXPECT_EQ(readFileBytes(c.name), theirs);
        struct stat info {};
        ASSERT_EQ(lstat(c.name, &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0444u);
        EXPECT_EQ(readFileBytes(kInputName), smallRecipe().oldFile);
        std::filesystem::remove(c.name);
        EXPECT_FALSE(exists(kOutputName));
        EXPECT_FALSE(exists(kStagingName));
    }
}

// When what has the output's name cannot be removed (its folder is not
// writable), the creation fails rather than write through that name: not
// into the file a symbolic link points at, not into a file the name is
// another hard link of.
TEST_F(PatchJobPosixTest, OutputNameThatCannotBeRemovedIsNotWrittenThrough) {
    struct LinkCase {
        const char* kind;
        void (*make)(const char* target, const char* link);
    };
    const LinkCase cases[] = {
        {"symbolic link",
         [](const char* target, const char* link) {
             std::filesystem::create_symlink(std::string("../") + target, link);
         }},
        {"hard link", [](const char* target,
                         const char* link) { std::filesystem::create_hard_link(target, link); }},
    };
    const Bytes victim = {'m', 'i', 'n', 'e'};
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.kind);
        writeFileBytes("victim.txt", victim);
        ASSERT_EQ(chmod("victim.txt", 0666), 0);
        std::filesystem::create_directory("locked");
        c.make("victim.txt", "locked/new.bin");
        ASSERT_EQ(chmod("locked", 0555), 0);
        prepareChild(buildPayload(smallRecipe()), kInputName,
                     "ファイル 'locked/new.bin' が作れない.");
        const int status = exitStatusInChild([] {
            childOutput = "locked/new.bin";
            return runChildJobAsOrdinaryUser();
        });
        EXPECT_EQ(status, kJobOutputCreateFailed);
        EXPECT_EQ(readFileBytes("victim.txt"), victim);
        EXPECT_FALSE(exists(kStagingName));
        ASSERT_EQ(chmod("locked", 0755), 0);
        std::filesystem::remove_all("locked");
    }
}

// The job in a child that a signal ends after ten seconds, for a job that
// might otherwise wait for ever.
int runChildJobWithinTenSeconds() {
    alarm(10);
    return runChildJob();
}

// Only a regular file is an input. A directory reads as nothing, a device
// as endless bytes, and opening a FIFO waits for a writer that never comes.
TEST_F(PatchJobPosixTest, InputNameThatIsNoRegularFileCannotBeOpenedTable) {
    struct NotAFileCase {
        const char* kind;
        bool (*make)(const char* name);
    };
    const NotAFileCase cases[] = {
        {"directory", [](const char* name) { return std::filesystem::create_directory(name); }},
        {"FIFO", [](const char* name) { return mkfifo(name, 0644) == 0; }},
        {"device",
         [](const char* name) {
             std::filesystem::create_symlink("/dev/zero", name);
             return true;
         }},
    };
    for (const NotAFileCase& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(c.make("lumora.ttc"));
        prepareChild(buildPayload(smallRecipe()), "lumora.ttc", "lumora.ttc が開けません.");
        EXPECT_EQ(exitStatusInChild(runChildJobWithinTenSeconds), kJobInputOpenFailed);
        EXPECT_FALSE(exists(kOutputName));
        EXPECT_FALSE(exists(kStagingName));
        std::filesystem::remove("lumora.ttc");
    }
}

rlim_t childFileSizeLimit = 0;

// The job under a file size limit, which stands for a full disk: a write
// past it fails with EFBIG instead of killing the process.
int runChildJobUnderFileSizeLimit() {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{childFileSizeLimit, childFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    return runChildJob();
}

// A write that comes up short, to "temp.bin" or to the output, is a write
// failure and leaves neither "temp.bin" nor a cut-short output.
TEST_F(PatchJobPosixTest, WritesThatComeUpShort) {
    struct ShortWriteCase {
        const char* name;
        std::int32_t outputSize;
        rlim_t fileSizeLimit;
        bool stagingFits;
    };
    const ShortWriteCase cases[] = {
        {"staging write", 2000, 1, false},
        // 64 KiB of output is more than the stream buffers: fwrite itself fails.
        {"output write", 65536, 16 << 10, true},
        // 2000 bytes fit the stream's buffer, so fwrite takes them all and the
        // failure only comes when they are flushed on close.
        {"output flushed on close", 2000, 1000, true},
    };
    for (const ShortWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        PayloadRecipe recipe = smallRecipe();
        recipe.records = {{4, c.outputSize - 4, 0}};
        recipe.extraRuns = Bytes(static_cast<std::size_t>(c.outputSize - 4), 'z');
        recipe.newsize = c.outputSize;
        const Bytes payload = buildPayload(recipe);
        ASSERT_EQ(payload.size() < c.fileSizeLimit, c.stagingFits);
        prepareChild(payload, kInputName, "ファイルへの書き込みに失敗.");
        childFileSizeLimit = c.fileSizeLimit;
        EXPECT_EQ(exitStatusInChild(runChildJobUnderFileSizeLimit), kJobWriteFailed);
        EXPECT_FALSE(exists(kStagingName));
        EXPECT_FALSE(exists(kOutputName));
    }
}

TEST_F(PatchJobPosixTest, StagingFileThatCannotBeOpenedForReading) {
    prepareChild(buildPayload(smallRecipe()), kInputName, "一時ファイルが開けない.");
    const int status = exitStatusInChild([] {
        // Room for the input and the staging write stream, none for the readers.
        const int lowestFree = dup(0);
        close(lowestFree);
        const rlimit limit{static_cast<rlim_t>(lowestFree + 1),
                           static_cast<rlim_t>(lowestFree + 1)};
        setrlimit(RLIMIT_NOFILE, &limit);
        return runChildJob();
    });
    EXPECT_EQ(status, kJobStagingOpenFailed);
    EXPECT_FALSE(exists(kStagingName));
    EXPECT_FALSE(exists(kOutputName));
}

#ifndef TAVRIN_UNDER_ASAN  // the sanitizer's allocator ignores these limits

std::size_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Blocks a child holds so that the heap has no room left; static, since the
// child may not allocate to keep track of them.
void* hoard[1 << 20];

void limitAddressSpace(std::size_t bytes) {
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
}

TEST_F(PatchJobPosixTest, DecodersThatCannotGetMemory) {
    prepareChild(buildPayload(smallRecipe()), kInputName, "bzip2の初期化に失敗.");
    const int status = exitStatusInChild([] {
        // Serve everything from the heap, take every free byte of it, then
        // give back about 48 KiB in one piece: room for the streams, none
        // for a decoder's state (about 64 KiB). The heap may not grow.
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        limitAddressSpace(addressSpaceInUse() + (1u << 20));
        std::size_t held = 0;
        while (held < std::size(hoard) && (hoard[held] = std::malloc(1024)) != nullptr) {
            ++held;
        }
        for (std::size_t i = 0; i < 48 && held > 0; ++i) {
            std::free(hoard[--held]);
        }
        return runChildJob();
    });
    EXPECT_EQ(status, kJobDecoderOpenFailed);
    EXPECT_FALSE(exists(kStagingName));
    EXPECT_FALSE(exists(kOutputName));
}

TEST_F(PatchJobPosixTest, OutputBufferThatCannotBeAllocated) {
    PayloadRecipe recipe = smallRecipe();
    recipe.newsize = 0x7ffffff0;  // about 2 GiB
    prepareChild(buildPayload(recipe), kInputName, "ファイル 'new.bin' が作れない.");
    const int status = exitStatusInChild([] {
        limitAddressSpace(addressSpaceInUse() + (256u << 20));
        return runChildJob();
    });
    EXPECT_EQ(status, kJobOutputCreateFailed);
    EXPECT_FALSE(exists(kStagingName));
    EXPECT_FALSE(exists(kOutputName));
}

TEST_F(PatchJobPosixTest, InputBufferThatCannotBeAllocated) {
    writeFileBytes("big.ttc", {});
    std::filesystem::resize_file("big.ttc", std::uintmax_t{1} << 30);  // sparse
    prepareChild(buildPayload(smallRecipe()), "big.ttc", "ファイルの読み込みに失敗.");
    const int status = exitStatusInChild([] {
        limitAddressSpace(addressSpaceInUse() + (256u << 20));
        return runChildJob();
    });
    EXPECT_EQ(status, kJobInputReadFailed);
    EXPECT_FALSE(exists(kStagingName));
}

#endif

}  // namespace
