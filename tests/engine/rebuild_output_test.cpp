// The rebuild walk on its own, over streams held in memory, with the input
// and the output each inside a larger buffer: bytes just outside either span
// are guards that the walk must neither read nor write. Inside the job both
// spans are exact heap allocations, where a stray byte goes unnoticed unless
// a sanitizer watches.
#include "engine/rebuild_output.h"

#include <gtest/gtest.h>

#include <vector>

#include "fuzz/memory_stream_reader.h"
#include "tests/support/payload_builder.h"

namespace {

// Eight guard bytes sit on each side of both spans, more than the six bytes by which the farthest
// case starts before the input. Old and new guards hold different values, so neither can pass for
// the other.
constexpr std::size_t kGuard = 8;
constexpr std::uint8_t kOldGuardByte = 0x55;
constexpr std::uint8_t kNewGuardByte = 0xa5;

// One walk: the recipe gives the input file, control records, data and extra streams, and output
// size. The case also gives the status the walk must return and, on success, the exact output.
struct GuardedCase {
    const char* name;
    PayloadRecipe recipe;
    JobStatus status;
    Bytes expected;  // the output, when the walk succeeds
};

// In the first case the seek of -2 puts the read position two bytes before the input. The five
// data bytes of 1 gain nothing at old positions -2 and -1, then 10, 20 and 30 at 0 to 2, giving 1,
// 1, 11, 21, 31. Each refused case asks to write at least one byte past the output.
const GuardedCase kGuardedCases[] = {
    {"a run two bytes before the input adds nothing there",
     {{10, 20, 30}, {{0, 0, -2}, {5, 0, 0}}, {1, 1, 1, 1, 1}, {}, 5},
     kJobSucceeded,
     {1, 1, 11, 21, 31}},
    {"a run one byte before the input adds nothing there",
     {{10, 20, 30}, {{0, 0, -1}, {4, 0, 0}}, {1, 1, 1, 1}, {}, 4},
     kJobSucceeded,
     {1, 11, 21, 31}},
    {"a run far before the input that ends inside it",
     {{10, 20, 30}, {{0, 0, -6}, {8, 0, 0}}, {1, 1, 1, 1, 1, 1, 1, 1}, {}, 8},
     kJobSucceeded,
     {1, 1, 1, 1, 1, 1, 11, 21}},
    {"a run one byte past the end of the input adds nothing there",
     {{10, 20, 30}, {{0, 0, 1}, {3, 0, 0}}, {1, 1, 1}, {}, 3},
     kJobSucceeded,
     {21, 31, 1}},
    {"a run that starts at the end of the input adds nothing",
     {{10, 20, 30}, {{0, 0, 3}, {2, 0, 0}}, {1, 1}, {}, 2},
     kJobSucceeded,
     {1, 1}},
    {"a run that exactly fills the output",
     {{10, 20, 30}, {{3, 0, 0}}, {1, 2, 3}, {}, 3},
     kJobSucceeded,
     {11, 22, 33}},
    {"a data run one byte past the output is refused unwritten",
     {{10, 20, 30}, {{4, 0, 0}}, {1, 2, 3, 4}, {}, 3},
     kJobPatchReadFailed,
     {}},
    {"a data run after an extra run, one byte past the output",
     {{10, 20, 30}, {{0, 1, 0}, {3, 0, 0}}, {1, 2, 3}, {7}, 3},
     kJobPatchReadFailed,
     {}},
    {"a data run past the output followed by no extra run",
     {{10, 20, 30}, {{6, -1, 0}}, {1, 2, 3, 4, 5, 6}, {}, 2},
     kJobPatchReadFailed,
     {}},
    {"an extra run one byte past the output is refused unwritten",
     {{10, 20, 30}, {{2, 2, 0}}, {1, 2}, {7, 8}, 3},
     kJobPatchReadFailed,
     {}},
    {"an extra run past the output after an exact data run",
     {{10, 20, 30}, {{3, 5, 0}}, {1, 2, 3}, {7, 8, 9, 10, 11}, 3},
     kJobPatchReadFailed,
     {}},
};

TEST(RebuildOutput, NeverTouchesBytesOutsideTheInputOrTheOutputTable) {
    for (const GuardedCase& c : kGuardedCases) {
        SCOPED_TRACE(c.name);
        const PayloadRecipe& recipe = c.recipe;
        const auto newSize = static_cast<std::size_t>(recipe.newsize);
        Bytes oldStorage(kGuard, kOldGuardByte);
        oldStorage.insert(oldStorage.end(), recipe.oldFile.begin(), recipe.oldFile.end());
        oldStorage.insert(oldStorage.end(), kGuard, kOldGuardByte);
        // The output area starts as all guard bytes.
        Bytes newStorage(kGuard + newSize + kGuard, kNewGuardByte);

        const Bytes control = encodeControlRecords(recipe.records);
        MemoryStreamReader controlReader(control);
        MemoryStreamReader dataReader(recipe.dataRuns);
        MemoryStreamReader extraReader(recipe.extraRuns);
        // Both spans begin after the leading guard and cover exactly the recipe's sizes, so the
        // trailing guards start right at their ends.
        const std::span<std::uint8_t> newBytes(newStorage.data() + kGuard, newSize);
        const std::span<const std::uint8_t> oldBytes(oldStorage.data() + kGuard,
                                                     recipe.oldFile.size());
        EXPECT_EQ(rebuildOutput(controlReader, dataReader, extraReader, newBytes, oldBytes),
                  c.status);

        // A failed walk's output is not compared, only its guards. On success, an old guard byte
        // added into an output byte would show up here as a wrong value.
        if (c.status == kJobSucceeded) {
            EXPECT_EQ(Bytes(newBytes.begin(), newBytes.end()), c.expected);
        }
        // The output guards are checked whatever the status, so a refused run must stop before its
        // first stray write.
        EXPECT_EQ(Bytes(newStorage.begin(), newStorage.begin() + kGuard),
                  Bytes(kGuard, kNewGuardByte))
            << "written before the output";
        EXPECT_EQ(Bytes(newStorage.end() - kGuard, newStorage.end()), Bytes(kGuard, kNewGuardByte))
            << "written past the output";
    }
}

}  // namespace
