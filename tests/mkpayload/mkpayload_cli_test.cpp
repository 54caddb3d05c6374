// The command line: bad arguments and unusable files give a message and a
// non-zero exit, and never leave a payload (whole or partial) behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/mkpayload/payload_inspection.h"
#include "tests/mkpayload/tool_run.h"
#include "tests/support/build_kind.h"
#include "tests/support/case_name.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Files in the scratch directory other than the tool's captured output.
std::vector<std::string> directoryEntries() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class MkpayloadCommandLine : public testing::Test {
  protected:
    void SetUp() override {
        writeFileBytes("old.bin", seededBytes(5000, 1));
        writeFileBytes("new.bin", seededBytes(6000, 2));
    }

    // The run failed with a message naming the tool and wrote no payload.
    void expectRefused(const ToolRun& run, const std::vector<std::string>& entriesBefore) {
        EXPECT_NE(run.exitStatus, 0);
        EXPECT_NE(run.standardError.find("mkpayload: "), std::string::npos)
            << "stderr: " << run.standardError;
        EXPECT_EQ(directoryEntries(), entriesBefore);
    }

    // The command line that makes `payload` from old.bin and new.bin, with
    // --verify or without: the tests that write a payload run both, since
    // --verify puts its own verified payload in place.
    static std::vector<std::string> makeCommand(const std::string& payload, bool verify) {
        std::vector<std::string> arguments = {"old.bin", "new.bin", payload};
        if (verify) {
            arguments.insert(arguments.begin(), "--verify");
        }
        return arguments;
    }

    ScratchDirectory scratch;
};

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
};

class MalformedArguments : public MkpayloadCommandLine,
                           public testing::WithParamInterface<ArgumentCase> {};

TEST_P(MalformedArguments, AreRefusedWithUsage) {
    const auto before = directoryEntries();
    const ToolRun run = runMkpayload(GetParam().arguments);
    expectRefused(run, before);
    EXPECT_EQ(run.exitStatus, 2) << "a command line it cannot use, not a failure";
    EXPECT_NE(run.standardError.find("usage: mkpayload"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedArguments,
    testing::Values(ArgumentCase{"none", {}}, ArgumentCase{"one", {"old.bin"}},
                    ArgumentCase{"two", {"old.bin", "new.bin"}},
                    ArgumentCase{"four", {"old.bin", "new.bin", "p.bin", "q.bin"}},
                    ArgumentCase{"unknown_option", {"--fast", "old.bin", "new.bin", "p.bin"}},
                    ArgumentCase{"empty_name", {"old.bin", "", "p.bin"}},
                    ArgumentCase{"inspect_nothing", {"--inspect"}},
                    ArgumentCase{"inspect_three", {"--inspect", "old.bin", "new.bin", "p.bin"}},
                    ArgumentCase{"inspect_and_verify", {"--inspect", "--verify", "old.bin"}},
                    ArgumentCase{"inspect_and_stats", {"--inspect", "--stats", "old.bin"}},
                    ArgumentCase{"stats_and_inspect", {"--stats", "--inspect", "old.bin"}}),
    CaseName());

// Names that look like options are still files: "-" always, and any name
// after "--". Each run writes the payload under its name, which rebuilds NEW.
TEST_F(MkpayloadCommandLine, NamesThatLookLikeOptionsAreFiles) {
    writeFileBytes("-", seededBytes(5000, 1));
    writeFileBytes("--stats", seededBytes(5000, 1));
    struct NameCase {
        std::vector<std::string> arguments;
        const char* payload;
    };
    const NameCase cases[] = {
        {{"-", "new.bin", "p.bin"}, "p.bin"},
        {{"--", "--stats", "new.bin", "p.bin"}, "p.bin"},
        {{"--", "old.bin", "new.bin", "--verify"}, "--verify"},
        {{"--stats", "--", "old.bin", "new.bin", "--inspect"}, "--inspect"},
        {{"old.bin", "new.bin", "-"}, "-"},  // last: it replaces the OLD of the first
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.payload);
        const ToolRun run = runMkpayload(c.arguments);
        ASSERT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        EXPECT_EQ(
            rebuildProblem(readFileBytes(c.payload), seededBytes(5000, 1), seededBytes(6000, 2)),
            "");
        fs::remove(c.payload);
    }
}

TEST_F(MkpayloadCommandLine, MissingOldFileIsNamed) {
    const auto before = directoryEntries();
    const ToolRun run = runMkpayload({"absent.bin", "new.bin", "p.bin"});
    expectRefused(run, before);
    EXPECT_NE(run.standardError.find("absent.bin"), std::string::npos);
}

TEST_F(MkpayloadCommandLine, MissingNewFileIsNamed) {
    // With --verify the payload is made under a placeholder name first,
    // which a failed run must not leave behind either.
    const std::vector<std::vector<std::string>> commandLines = {
        {"old.bin", "absent.bin", "p.bin"}, {"--verify", "old.bin", "absent.bin", "p.bin"}};
    for (const std::vector<std::string>& arguments : commandLines) {
        SCOPED_TRACE(arguments.front());
        const auto before = directoryEntries();
        const ToolRun run = runMkpayload(arguments);
        expectRefused(run, before);
        EXPECT_NE(run.standardError.find("absent.bin"), std::string::npos);
    }
}

TEST_F(MkpayloadCommandLine, MissingPayloadToInspectIsNamed) {
    const auto before = directoryEntries();
    const ToolRun run = runMkpayload({"--inspect", "absent.bin"});
    expectRefused(run, before);
    EXPECT_NE(run.standardError.find("absent.bin"), std::string::npos);
}

// A directory reads as nothing, a device as endless bytes, and a FIFO's
// open would wait for a writer that never comes: none is an input, and each
// is refused at once, in either place and for --inspect.
TEST_F(MkpayloadCommandLine, InputThatIsNoRegularFileIsRefusedTable) {
    fs::create_directory("folder");
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    fs::create_symlink("/dev/zero", "device");
    struct RefusalCase {
        std::vector<std::string> arguments;
        const char* refused;
    };
    const RefusalCase cases[] = {
        {{"folder", "new.bin", "p.bin"}, "folder"},
        {{"fifo", "new.bin", "p.bin"}, "fifo"},
        {{"old.bin", "fifo", "p.bin"}, "fifo"},
        {{"device", "new.bin", "p.bin"}, "device"},
        {{"--inspect", "fifo"}, "fifo"},
        {{"--verify", "old.bin", "fifo", "p.bin"}, "fifo"},
    };
    const auto before = directoryEntries();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const ToolRun run = runMkpayload(c.arguments, nullptr, 0, 10);
        expectRefused(run, before);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.standardError.find(std::string("'") + c.refused + "' is not a regular file"),
                  std::string::npos)
            << run.standardError;
    }
}

TEST_F(MkpayloadCommandLine, UnreadableInputIsRefused) {
    // A directory in the input's place cannot be read as a file by anyone;
    // permissions stop only an unprivileged user (CI runs as root).
    fs::remove("old.bin");
    fs::create_directory("old.bin");
    const auto before = directoryEntries();
    const ToolRun run = runMkpayload({"old.bin", "new.bin", "p.bin"});
    expectRefused(run, before);
    EXPECT_NE(run.standardError.find("old.bin"), std::string::npos);
    if (geteuid() != 0) {
        fs::remove("old.bin");
        writeFileBytes("old.bin", seededBytes(100, 1));
        fs::permissions("new.bin", fs::perms::none);
        const auto unchanged = directoryEntries();
        expectRefused(runMkpayload({"old.bin", "new.bin", "p.bin"}), unchanged);
    }
}

TEST_F(MkpayloadCommandLine, FailureLeavesAnExistingPayloadUntouched) {
    const Bytes earlier = seededBytes(100, 3);
    writeFileBytes("p.bin", earlier);
    const auto before = directoryEntries();
    expectRefused(runMkpayload({"old.bin", "absent.bin", "p.bin"}), before);
    EXPECT_EQ(readFileBytes("p.bin"), earlier);
}

TEST_F(MkpayloadCommandLine, UnwritablePayloadPlaceIsRefused) {
    const auto before = directoryEntries();
    const ToolRun run = runMkpayload({"old.bin", "new.bin", "no-such-folder/p.bin"});
    expectRefused(run, before);
    EXPECT_NE(run.standardError.find("no-such-folder/p.bin"), std::string::npos);
}

// A payload path that names an input, however spelt, would have the payload
// renamed over that input.
TEST_F(MkpayloadCommandLine, PayloadThatWouldReplaceAnInputIsRefused) {
    fs::create_hard_link("new.bin", "new-link.bin");
    const auto before = directoryEntries();
    for (const char* payload : {"old.bin", "./new.bin", "new-link.bin"}) {
        // --verify renames its own verified payload into place: the same rule.
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(std::string(payload) + (verify ? " with --verify" : ""));
            const std::vector<std::string> arguments = makeCommand(payload, verify);
            const ToolRun run = runMkpayload(arguments);
            expectRefused(run, before);
            EXPECT_NE(run.standardError.find("would replace the input"), std::string::npos)
                << run.standardError;
            EXPECT_EQ(readFileBytes("old.bin"), seededBytes(5000, 1));
            EXPECT_EQ(readFileBytes("new.bin"), seededBytes(6000, 2));
        }
    }
}

// A payload that cannot be put on disk whole never takes the payload's
// place: writes cut short by a file size limit, or an fsync that fails (every
// one, by a preloaded stand-in) as on a disk that lost the bytes. The run
// fails, the earlier payload stays as it was and no temporary file is left.
TEST_F(MkpayloadCommandLine, PayloadThatCannotBeStoredLeavesTheEarlierOne) {
    struct StoreCase {
        const char* name;
        std::string setup;
    };
    const StoreCase cases[] = {
        // Ignored, the signal leaves the write to fail with EFBIG.
        {"writes past a file size limit", "trap '' XFSZ && ulimit -f 1"},
        {"a sync that fails", std::string("export LD_PRELOAD=") + FAILING_FSYNC_PATH},
    };
    const Bytes earlier = seededBytes(100, 3);
    writeFileBytes("p.bin", earlier);
    const auto before = directoryEntries();
    for (const StoreCase& c : cases) {
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (verify ? " with --verify" : ""));
            const std::vector<std::string> arguments = makeCommand("p.bin", verify);
            const ToolRun run = runMkpayloadAfter(c.setup, arguments);
            expectRefused(run, before);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.standardError.find("mkpayload: cannot write 'p.bin"), std::string::npos)
                << run.standardError;
            EXPECT_EQ(readFileBytes("p.bin"), earlier);
        }
    }
}

// An input written to while the payload is being made, OLD or NEW, fails
// the run and leaves no payload: the bytes read may mix two versions of it.
// A preloaded stand-in grows the named file just after the maker examined it;
// naming another file leaves the run as it was.
TEST_F(MkpayloadCommandLine, InputChangedDuringTheRunIsRefused) {
    struct ChangeCase {
        const char* changed;
        bool refused;
    };
    const ChangeCase cases[] = {{"old.bin", true}, {"new.bin", true}, {"other.bin", false}};
    writeFileBytes("other.bin", seededBytes(10, 4));
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.changed);
        writeFileBytes("old.bin", seededBytes(5000, 1));
        writeFileBytes("new.bin", seededBytes(6000, 2));
        const auto before = directoryEntries();
        const ToolRun run =
            runMkpayloadAfter(std::string("export LD_PRELOAD=") + CHANGING_INPUT_PATH +
                                  " MKPAYLOAD_TEST_CHANGED_INPUT=" + c.changed,
                              {"old.bin", "new.bin", "p.bin"});
        if (c.refused) {
            expectRefused(run, before);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.standardError.find(std::string("mkpayload: '") + c.changed +
                                             "' changed while the payload was being made"),
                      std::string::npos)
                << run.standardError;
        } else {
            ASSERT_EQ(run.exitStatus, 0) << run.standardError;
            EXPECT_EQ(
                rebuildProblem(readFileBytes("p.bin"), seededBytes(5000, 1), seededBytes(6000, 2)),
                "");
            fs::remove("p.bin");
        }
    }
}

// The rename that puts the payload in place can fail (here a folder stands
// there): the run fails, the folder stays, and the payload made is removed.
TEST_F(MkpayloadCommandLine, PayloadThatCannotReplaceWhatIsThereIsRemoved) {
    fs::create_directory("p.bin");
    const auto before = directoryEntries();
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "with --verify" : "without --verify");
        const std::vector<std::string> arguments = makeCommand("p.bin", verify);
        const ToolRun run = runMkpayload(arguments);
        expectRefused(run, before);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.standardError.find("mkpayload: cannot replace 'p.bin'"), std::string::npos)
            << run.standardError;
        EXPECT_TRUE(fs::is_directory("p.bin"));
        EXPECT_TRUE(fs::is_empty("p.bin"));
    }
}

// A payload gets the permissions a new file gets from the umask, as any
// file the user writes, not the private ones of the temporary file it was.
TEST_F(MkpayloadCommandLine, PayloadTakesThePermissionsOfTheUmask) {
    struct MaskCase {
        mode_t umask;
        fs::perms expected;
    };
    const MaskCase cases[] = {
        {022, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read},
        {002, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write | fs::perms::others_read},
    };
    const mode_t previous = umask(022);
    for (const MaskCase& c : cases) {
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "umask " << std::oct << c.umask << (verify ? " with --verify" : ""));
            umask(c.umask);
            const std::vector<std::string> arguments = makeCommand("p.bin", verify);
            const ToolRun run = runMkpayload(arguments);
            ASSERT_EQ(run.exitStatus, 0) << run.standardError;
            EXPECT_EQ(fs::status("p.bin").permissions(), c.expected);
            EXPECT_EQ(
                rebuildProblem(readFileBytes("p.bin"), seededBytes(5000, 1), seededBytes(6000, 2)),
                "");
            fs::remove("p.bin");
        }
    }
    umask(previous);
}

// A symbolic link in the payload's place is replaced; what it points at, here
// the old file, is not touched.
TEST_F(MkpayloadCommandLine, PayloadNamedByASymbolicLinkReplacesTheLink) {
    fs::create_symlink("old.bin", "p.bin");
    const ToolRun run = runMkpayload({"old.bin", "new.bin", "p.bin"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_FALSE(fs::is_symlink("p.bin"));
    EXPECT_EQ(readFileBytes("old.bin"), seededBytes(5000, 1));
    EXPECT_EQ(rebuildProblem(readFileBytes("p.bin"), seededBytes(5000, 1), seededBytes(6000, 2)),
              "");
}

// Memory running out, wherever the maker is, ends the run with a message and
// a failed status, never an abort, and puts no payload in place: limits from
// too little to start to enough to finish, through the ones that fail in the
// sort's own allocation and in the many small ones after it.
TEST_F(MkpayloadCommandLine, RunOutOfMemoryFailsWithAMessageAtAnyPoint) {
#ifdef TAVRIN_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's allocator ignores address-space limits";
#endif
    writeFileBytes("big-old.bin", seededBytes(std::size_t{3} << 20, 7));
    writeFileBytes("big-new.bin", seededBytes(std::size_t{3} << 20, 8));
    const auto before = directoryEntries();
    int failed = 0;
    int succeeded = 0;
    for (long limitMiB = 24; limitMiB <= 52; limitMiB += 2) {
        SCOPED_TRACE(limitMiB);
        const ToolRun run =
            runMkpayload({"big-old.bin", "big-new.bin", "p.bin"}, nullptr, limitMiB * 1024);
        if (run.exitStatus == 0) {
            ++succeeded;
            EXPECT_EQ(rebuildProblem(readFileBytes("p.bin"), readFileBytes("big-old.bin"),
                                     readFileBytes("big-new.bin")),
                      "");
            fs::remove("p.bin");
        } else {
            ++failed;
            EXPECT_EQ(run.exitStatus, 1) << run.standardError;
            EXPECT_EQ(run.standardError.rfind("mkpayload: out of memory", 0), 0u)
                << run.standardError;
        }
        EXPECT_EQ(directoryEntries(), before);
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(succeeded, 0);
}

// A block whose sort fails (for want of memory) fails the run, whichever
// stream it belongs to: the control stream's, sorted as it is made, or the
// data or extra stream's, which another thread may sort through the relay.
// A preloaded stand-in fails the sorts of the texts whose lengths lie in a
// range: the chosen stream's block and not the old file's index.
TEST_F(MkpayloadCommandLine, SortThatFailsInAnyStreamFailsTheRun) {
    // A byte inserted every 100: a record each, so a control stream of 120 kB.
    const Bytes base = seededBytes(std::size_t{1} << 20, 11);
    Bytes inserted;
    for (std::size_t at = 0; at < base.size(); at += 100) {
        inserted.insert(
            inserted.end(), base.begin() + static_cast<std::ptrdiff_t>(at),
            base.begin() + static_cast<std::ptrdiff_t>(std::min(at + 100, base.size())));
        inserted.push_back(static_cast<std::uint8_t>(at / 100));
    }
    // Every fourth byte one more: 30 kB of data stream that no run shortens.
    const Bytes old = seededBytes(40000, 12);
    Bytes changed(old.begin(), old.begin() + 30000);
    for (std::size_t at = 0; at < changed.size(); at += 4) {
        ++changed[at];
    }
    struct SortCase {
        const char* name;
        Bytes oldFile;
        Bytes newFile;
        const char* failing;  // the lengths whose sort fails
        bool refused;
    };
    const SortCase cases[] = {
        {"control stream", base, inserted, "60000 500000", true},
        {"data stream", old, changed, "20000 35000", true},
        {"extra stream", seededBytes(100, 13), seededBytes(20000, 14), "10000 1000000", true},
        {"no stream", base, inserted, "2000000 3000000", false},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes("sort-old.bin", c.oldFile);
        writeFileBytes("sort-new.bin", c.newFile);
        const auto before = directoryEntries();
        const ToolRun run =
            runMkpayloadAfter(std::string("export LD_PRELOAD=") + FAILING_SORT_PATH +
                                  " MKPAYLOAD_TEST_FAILING_SORT='" + c.failing + "'",
                              {"sort-old.bin", "sort-new.bin", "p.bin"});
        if (c.refused) {
            expectRefused(run, before);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.standardError.find("mkpayload: out of memory for sorting a bzip2 block"),
                      std::string::npos)
                << run.standardError;
        } else {
            ASSERT_EQ(run.exitStatus, 0) << run.standardError;
            EXPECT_EQ(rebuildProblem(readFileBytes("p.bin"), c.oldFile, c.newFile), "");
            fs::remove("p.bin");
        }
    }
}

// Sparse files, so the sizes cost no disk space.
TEST_F(MkpayloadCommandLine, InputsOfTwoGigabytesAreRefused) {
    for (const char* tooLarge : {"huge-old.bin", "huge-new.bin"}) {
        writeFileBytes(tooLarge, {});
        fs::resize_file(tooLarge, std::uintmax_t{1} << 31);
    }
    const auto before = directoryEntries();
    const ToolRun oldRun = runMkpayload({"huge-old.bin", "new.bin", "p.bin"});
    expectRefused(oldRun, before);
    EXPECT_NE(oldRun.standardError.find("2^31"), std::string::npos) << oldRun.standardError;
    const ToolRun newRun = runMkpayload({"old.bin", "huge-new.bin", "p.bin"});
    expectRefused(newRun, before);
    EXPECT_NE(newRun.standardError.find("huge-new.bin"), std::string::npos);
}

TEST_F(MkpayloadCommandLine, SuccessLeavesOnlyThePayload) {
    auto expected = directoryEntries();
    expected.push_back("p.bin");
    std::sort(expected.begin(), expected.end());
    const ToolRun run = runMkpayload({"old.bin", "new.bin", "p.bin"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(directoryEntries(), expected);
}

TEST_F(MkpayloadCommandLine, StatsReportTheRecordsAndSizes) {
    const ToolRun run = runMkpayload({"--stats", "old.bin", "new.bin", "p.bin"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    InspectedPayload inspected;
    ASSERT_EQ(inspectPayload(readFileBytes("p.bin"), inspected), "");
    const std::string& out = run.standardOutput;
    EXPECT_NE(out.find("records:      " + std::to_string(inspected.records.size()) + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("extra:        " + std::to_string(inspected.extrasize) + " bytes"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("old size:     5000 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("new size:     6000 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("time:"), std::string::npos) << out;
}

// A report lost to a full disk or a closed pipe is a failure, not a success.
TEST_F(MkpayloadCommandLine, ReportThatCannotBeWrittenFails) {
    ASSERT_EQ(runMkpayload({"old.bin", "new.bin", "p.bin"}).exitStatus, 0);
    const std::vector<std::vector<std::string>> reports = {
        {"--stats", "old.bin", "new.bin", "q.bin"},
        {"--inspect", "p.bin", "old.bin"},
        {"--help"},
    };
    for (const std::vector<std::string>& arguments : reports) {
        SCOPED_TRACE(arguments[0]);
        const ToolRun run = runMkpayload(arguments, "/dev/full");
        EXPECT_NE(run.exitStatus, 0);
        EXPECT_NE(run.standardError.find("cannot write to standard output"), std::string::npos)
            << run.standardError;
    }
}

TEST_F(MkpayloadCommandLine, WithoutStatsStandardOutputStaysEmpty) {
    const ToolRun run = runMkpayload({"old.bin", "new.bin", "p.bin"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "");
}

}  // namespace
