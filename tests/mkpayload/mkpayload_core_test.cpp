// Pieces of the payload maker linked straight into the test binary, beside
// the test support's payload builder: both define a ControlRecord and an
// encodeControlRecords, which only coexist because mkpayload's live in its
// namespace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/mkpayload/library_decode.h"
#include "tests/support/payload_builder.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/test_files.h"
#include "tools/mkpayload/common_prefix.h"
#include "tools/mkpayload/input_file.h"
#include "tools/mkpayload/paired_work.h"
#include "tools/mkpayload/record_emission.h"
#include "tools/mkpayload/stream_compression.h"
#include "tools/mkpayload/suffix_index.h"

namespace {

// The resident size of the mapping that starts at `start`, from the
// kernel's account of the process's mappings: a mapping's first line starts
// with its lowercase hex address range, its fields with capitalised names.
std::int64_t residentKilobytes(const void* start) {
    std::ifstream maps("/proc/self/smaps");
    char address[32];
    std::snprintf(address, sizeof address, "%lx-", reinterpret_cast<unsigned long>(start));
    bool inMapping = false;
    for (std::string line; std::getline(maps, line);) {
        if (!line.empty() && std::isupper(static_cast<unsigned char>(line[0])) == 0) {
            inMapping = line.rfind(address, 0) == 0;
        } else if (inMapping && line.rfind("Rss:", 0) == 0) {
            return std::stoll(line.substr(4));
        }
    }
    ADD_FAILURE() << "no mapping at " << address;
    return -1;
}

// Stamps input.bin a minute later: two writes in the same clock tick would
// share one modification time.
void stampLater() {
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 60, 0}};
    utimensat(AT_FDCWD, "input.bin", times, 0);
}

void writeInPlace() {
    std::fstream file("input.bin", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    file.put('x');
    file.close();
    stampLater();
}

// Written in place and stamped within the same second as before: only the
// fraction of a second tells it.
void writeInPlaceWithinTheSecond() {
    struct stat before {};
    stat("input.bin", &before);
    std::fstream file("input.bin", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    file.put('x');
    file.close();
    const timespec times[2] = {{0, UTIME_OMIT},
                               {before.st_mtim.tv_sec, before.st_mtim.tv_nsec ^ 1}};
    utimensat(AT_FDCWD, "input.bin", times, 0);
}

void growByOneByte() {
    std::ofstream("input.bin", std::ios::app | std::ios::binary).put('x');
}

void replaceByRename() {
    writeFileBytes("other.bin", seededBytes(1000, 22));
    std::rename("other.bin", "input.bin");
}

// Grown, then stamped with the time it had before, as a copy that keeps
// times does: only the size tells.
void growKeepingTheTime() {
    struct stat before {};
    stat("input.bin", &before);
    growByOneByte();
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    utimensat(AT_FDCWD, "input.bin", times, 0);
}

// Replaced by a file of the same size and time: only the inode tells.
void replaceKeepingSizeAndTime() {
    struct stat before {};
    stat("input.bin", &before);
    writeFileBytes("other.bin", seededBytes(1000, 22));
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    utimensat(AT_FDCWD, "other.bin", times, 0);
    std::rename("other.bin", "input.bin");
}

// An input written to while the maker reads it through its mapping is told
// from one left alone.
TEST(MkpayloadCore, InputChangedSinceItWasMappedIsNoticed) {
    const ScratchDirectory scratch;
    struct ChangeCase {
        const char* name;
        void (*change)();
        mkpayload::MakeStatus expected;
    };
    const ChangeCase cases[] = {
        {"left alone", [] {}, mkpayload::kMakeSucceeded},
        {"written in place", writeInPlace, mkpayload::kMakeInputFailed},
        {"written in place within the second", writeInPlaceWithinTheSecond,
         mkpayload::kMakeInputFailed},
        {"grown", growByOneByte, mkpayload::kMakeInputFailed},
        {"replaced", replaceByRename, mkpayload::kMakeInputFailed},
        {"grown, its time put back", growKeepingTheTime, mkpayload::kMakeInputFailed},
        {"replaced by one of the same size and time", replaceKeepingSizeAndTime,
         mkpayload::kMakeInputFailed},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes("input.bin", seededBytes(1000, 21));
        mkpayload::InputFile input;
        ASSERT_EQ(mkpayload::readInputFile("input.bin", input), mkpayload::kMakeSucceeded);
        c.change();
        EXPECT_EQ(mkpayload::checkInputUnchanged(input), c.expected);
    }
}

TEST(MkpayloadCore, WalkedInputPagesLeaveTheResidentSetAndReadTheSame) {
    const ScratchDirectory scratch;
    const Bytes contents = seededBytes(std::size_t{6} << 20, 21);
    writeFileBytes("input.bin", contents);
    mkpayload::InputFile input;
    ASSERT_EQ(mkpayload::readInputFile("input.bin", input), mkpayload::kMakeSucceeded);
    const std::span<const std::uint8_t> bytes = input.bytes();

    // A whole window walked drops the pages and starts the count afresh.
    mkpayload::walkedInputBytes(mkpayload::kResidentWindow);
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin(), contents.end()));
    EXPECT_GE(residentKilobytes(bytes.data()), 6 * 1024);  // every page was read

    // Less than a window walked keeps the pages; the rest of one drops them.
    mkpayload::walkedInputBytes(mkpayload::kResidentWindow / 2);
    EXPECT_GE(residentKilobytes(bytes.data()), 6 * 1024);
    mkpayload::walkedInputBytes(mkpayload::kResidentWindow / 2);
    EXPECT_LT(residentKilobytes(bytes.data()), 512);

    // The dropped pages come back with the same bytes.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin(), contents.end()));
    EXPECT_GE(residentKilobytes(bytes.data()), 6 * 1024);
    mkpayload::dropInputPages();
    EXPECT_LT(residentKilobytes(bytes.data()), 512);
}

// A mapping given back is no longer one of the inputs whose pages are
// dropped: its place may hold other memory by then. And its slot is free for
// the next input, whose pages are dropped, after any number of inputs came
// and went before it.
TEST(MkpayloadCore, ReleasedInputsMakeRoomForTheNext) {
    const ScratchDirectory scratch;
    writeFileBytes("small.bin", seededBytes(4096, 23));
    for (int i = 0; i < 8; ++i) {
        mkpayload::InputFile passing;
        ASSERT_EQ(mkpayload::readInputFile("small.bin", passing), mkpayload::kMakeSucceeded);
        mkpayload::InputFile released;
        ASSERT_EQ(mkpayload::readInputFile("small.bin", released), mkpayload::kMakeSucceeded);
        released.release();
    }
    const Bytes contents = seededBytes(std::size_t{6} << 20, 24);
    writeFileBytes("input.bin", contents);
    mkpayload::InputFile input;
    ASSERT_EQ(mkpayload::readInputFile("input.bin", input), mkpayload::kMakeSucceeded);
    const std::span<const std::uint8_t> bytes = input.bytes();
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin(), contents.end()));
    EXPECT_GE(residentKilobytes(bytes.data()), 6 * 1024);
    mkpayload::dropInputPages();
    EXPECT_LT(residentKilobytes(bytes.data()), 512);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin(), contents.end()));
}

// Inputs up to the container's largest size map; one byte more is refused.
// Sparse files, so the sizes cost no disk space.
TEST(MkpayloadCore, InputsUpToTheLargestContainerSizeAreRead) {
    const ScratchDirectory scratch;
    struct SizeCase {
        std::uintmax_t size;
        mkpayload::MakeStatus expected;
    };
    const SizeCase cases[] = {
        {std::uintmax_t{0x7fffffff}, mkpayload::kMakeSucceeded},
        {std::uintmax_t{0x80000000}, mkpayload::kMakeInputFailed},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        writeFileBytes("sparse.bin", {});
        std::filesystem::resize_file("sparse.bin", c.size);
        mkpayload::InputFile input;
        testing::internal::CaptureStderr();
        EXPECT_EQ(mkpayload::readInputFile("sparse.bin", input), c.expected);
        const std::string message = testing::internal::GetCapturedStderr();
        if (c.expected == mkpayload::kMakeSucceeded) {
            EXPECT_EQ(message, "");
            ASSERT_EQ(input.bytes().size(), c.size);
            EXPECT_EQ(input.bytes().back(), 0);  // the last page reads
        } else {
            EXPECT_NE(message.find("inputs must be below 2^31 bytes"), std::string::npos)
                << message;
            EXPECT_TRUE(input.bytes().empty());
        }
    }
}

TEST(MkpayloadCore, ControlRecordsEncodeAsTheTestBuilderDoes) {
    const std::vector<mkpayload::ControlRecord> ours = {
        {0, 0, 0}, {7632865, 15, -414365}, {1, 2, 0x7fffffff}, {0, 9, -2147483647 - 1}};
    std::vector<ControlRecord> theirs;
    for (const auto& record : ours) {
        theirs.push_back({record.datalen, record.extralen, record.oldseek});
    }
    EXPECT_EQ(mkpayload::encodeControlRecords(ours), encodeControlRecords(theirs));
}

// Enough records to fill the control stream's 64 kB chunks several times,
// which no whole number of 12-byte records fills exactly: the stream holds
// each record once, in order, with the seeds worked out here from the plans.
TEST(MkpayloadCore, ControlStreamOfManyChunksHoldsEveryRecord) {
    const Bytes draws = seededBytes(4 * 20000, 25);
    std::vector<mkpayload::RecordPlan> plans;
    std::int32_t newStart = 0;
    for (std::size_t i = 0; i < 20000; ++i) {
        const std::int32_t dataLength = draws[4 * i] * 3;
        const std::int32_t extraLength = draws[4 * i + 1] % 7;
        const std::int32_t oldStart = (draws[4 * i + 2] << 8 | draws[4 * i + 3]) * 5;
        plans.push_back({newStart, oldStart, dataLength, extraLength});
        newStart += dataLength + extraLength;
    }
    std::vector<ControlRecord> expected;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const std::int32_t reached = plans[i].oldStart + plans[i].dataLength;
        const std::int32_t next = i + 1 < plans.size() ? plans[i + 1].oldStart : reached;
        expected.push_back({plans[i].dataLength, plans[i].extraLength, next - reached});
    }
    mkpayload::CompressedStream stream;
    ASSERT_EQ(mkpayload::compressControlStream(plans, stream), mkpayload::kMakeSucceeded);
    EXPECT_TRUE(decodedByLibbzip2(stream.view()) == encodeControlRecords(expected));
}

TEST(MkpayloadCore, PiecesCompressAsOneStream) {
    const Bytes first = seededBytes(300000, 7);
    const Bytes second(500000, 0);
    const Bytes third = seededBytes(1000, 8);
    const std::span<const std::uint8_t> pieces[] = {first, {}, second, third};
    mkpayload::CompressedStream stream;
    ASSERT_EQ(mkpayload::compressStream(pieces, stream), mkpayload::kMakeSucceeded);
    ASSERT_GE(stream.size(), 4U);
    EXPECT_EQ(std::memcmp(stream.bytes.data(), "BZh9", 4), 0);

    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    joined.insert(joined.end(), third.begin(), third.end());
    EXPECT_TRUE(decodedByLibbzip2(stream.view()) == joined);
}

TEST(MkpayloadCore, EmptyInputGivesAnEmptyStream) {
    mkpayload::CompressedStream stream;
    ASSERT_EQ(mkpayload::compressStream({}, stream), mkpayload::kMakeSucceeded);
    EXPECT_EQ(std::memcmp(stream.bytes.data(), "BZh9", 4), 0);
    EXPECT_TRUE(decodedByLibbzip2(stream.view()).empty());
}

// The same 64-byte word at several places; the search must report the full
// length and, among the equal places, the one nearest the preferred position.
TEST(MkpayloadCore, EqualMatchesPreferTheNearestPlace) {
    const Bytes word = seededBytes(64, 9);
    Bytes text = seededBytes(5000, 10);
    const std::array<std::size_t, 4> places = {100, 1500, 2600, 4100};
    for (const std::size_t at : places) {
        std::copy(word.begin(), word.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
    }
    mkpayload::SuffixIndex index;
    ASSERT_EQ(mkpayload::buildSuffixIndex(text, mkpayload::IndexCut::twoSlices, index),
              mkpayload::kMakeSucceeded);
    for (const std::size_t preferred : places) {
        const mkpayload::SuffixMatch match =
            mkpayload::findLongestMatch(index, word, static_cast<std::int64_t>(preferred) + 3);
        EXPECT_EQ(match.length, 64);
        EXPECT_EQ(match.oldPosition, static_cast<std::int32_t>(preferred));
    }
}

// Checks one search against every start of the text: the length must be the
// longest, the place must hold it, and ties that all lie within the search's
// window of neighbours must give the nearest of them.
void expectLongestAndNearest(const mkpayload::SuffixIndex& index, const Bytes& text,
                             const Bytes& pattern, std::int64_t preferred) {
    std::int32_t longest = 0;
    std::vector<std::int64_t> places;
    for (std::size_t start = 0; start < text.size(); ++start) {
        const auto room = static_cast<std::int32_t>(std::min(pattern.size(), text.size() - start));
        const std::int32_t common =
            mkpayload::commonPrefixLength(text.data() + start, pattern.data(), room);
        if (common > longest) {
            longest = common;
            places.clear();
        }
        if (common == longest) {
            places.push_back(static_cast<std::int64_t>(start));
        }
    }
    const mkpayload::SuffixMatch match = mkpayload::findLongestMatch(index, pattern, preferred);
    ASSERT_EQ(match.length, longest);
    ASSERT_LE(static_cast<std::size_t>(match.oldPosition + match.length), text.size());
    EXPECT_EQ(std::memcmp(text.data() + match.oldPosition, pattern.data(),
                          static_cast<std::size_t>(match.length)),
              0);
    if (places.size() <= 9) {
        std::int64_t nearest = static_cast<std::int64_t>(text.size());
        for (const std::int64_t place : places) {
            nearest = std::min(nearest, std::abs(place - preferred));
        }
        EXPECT_EQ(std::abs(match.oldPosition - preferred), nearest);
    }
}

// Texts of three byte values, where most suffixes share their first eight
// bytes with dozens of others, and whose last suffixes are zeros shorter
// than a key. The searches first narrow a bucket with the keys of every
// kKeyStride-th suffix, so the patterns that matter most sit at those
// suffixes: equal to one's first bytes, or just above or below it.
class IndexSearch : public testing::Test {
  protected:
    void SetUp() override {
        text = seededBytes(12000, 14);
        for (std::uint8_t& byte : text) {
            byte %= 3;
        }
        std::fill(text.end() - 20, text.end(), std::uint8_t{0});
        ASSERT_EQ(mkpayload::buildSuffixIndex(text, mkpayload::IndexCut::twoSlices, index),
                  mkpayload::kMakeSucceeded);
    }
    Bytes text;
    mkpayload::SuffixIndex index;
};

// Patterns of every length from one byte: from the text (some from its last
// bytes, which its end cuts short) and from the same three values.
TEST_F(IndexSearch, FindsTheLongestMatchOfAnyPattern) {
    const Bytes noise = seededBytes(4000, 15);
    std::size_t next = 0;
    for (std::size_t length = 1; length <= 40; ++length) {
        for (int trial = 0; trial < 12; ++trial, next += 7) {
            Bytes pattern(length);
            const std::size_t from =
                trial % 3 == 0 ? text.size() - 1 - next % 30 : next % text.size();
            for (std::size_t i = 0; i < length; ++i) {
                pattern[i] = trial % 2 == 0 && from + i < text.size()
                                 ? text[from + i]
                                 : static_cast<std::uint8_t>(noise[(next + i) % noise.size()] % 3);
            }
            SCOPED_TRACE(testing::Message() << "length " << length << " trial " << trial);
            expectLongestAndNearest(index, text, pattern, next * 13 % text.size());
        }
    }
}

TEST_F(IndexSearch, FindsTheLongestMatchBesideEachKeyedSuffix) {
    ASSERT_EQ(index.sliceCount, 1);
    for (std::size_t rank = 0; rank < text.size(); rank += mkpayload::kKeyStride) {
        const auto start = static_cast<std::size_t>(index.order.get()[rank]);
        for (const std::size_t length : {std::size_t{3}, std::size_t{7}, std::size_t{12}}) {
            if (start + length > text.size()) {
                continue;  // the zeros at the end: the other test's patterns reach them
            }
            const Bytes prefix(text.begin() + static_cast<std::ptrdiff_t>(start),
                               text.begin() + static_cast<std::ptrdiff_t>(start + length));
            // Its first bytes, a pattern that sorts just after the group of
            // suffixes that begin with them, and (where the last byte can be
            // lowered) one just before it.
            std::vector<Bytes> patterns = {prefix, prefix};
            ++patterns[1][length - 1];
            if (prefix[length - 1] > 0) {
                patterns.push_back(prefix);
                --patterns[2][length - 1];
                patterns[2].push_back(0xff);
            }
            for (const Bytes& pattern : patterns) {
                SCOPED_TRACE(testing::Message() << "rank " << rank << " length " << length);
                expectLongestAndNearest(index, text, pattern, static_cast<std::int64_t>(start));
            }
        }
    }
}

// Large texts, cut in two slices or kept whole.
class LargeIndex : public testing::TestWithParam<mkpayload::IndexCut> {};

// A match in the second half is found at its place in the whole file, as
// long as it is: the index has two slices, or one, as it was asked.
TEST_P(LargeIndex, FindsMatchesInBothHalves) {
    Bytes text = seededBytes(3 << 20, 11);
    mkpayload::SuffixIndex index;
    ASSERT_EQ(mkpayload::buildSuffixIndex(text, GetParam(), index), mkpayload::kMakeSucceeded);
    EXPECT_EQ(index.sliceCount, GetParam() == mkpayload::IndexCut::twoSlices ? 2 : 1);
    for (const std::size_t at : {std::size_t{12345}, std::size_t{(3 << 20) - 5000}}) {
        const std::span<const std::uint8_t> pattern(text.data() + at, 200);
        const mkpayload::SuffixMatch match = mkpayload::findLongestMatch(index, pattern, 0);
        EXPECT_EQ(match.length, 200);
        EXPECT_EQ(match.oldPosition, static_cast<std::int32_t>(at));
    }
}

// Sixteen places of one word, spread over both halves: among them a search
// finds the one at the preferred position. The suffixes that begin with the
// word sort side by side, and the search lands at one end of them; a whole
// index weighs sixteen neighbours to reach them all, as the two slices'
// searches do with eight each.
TEST_P(LargeIndex, EqualMatchesPreferTheNearestOfManyPlaces) {
    const Bytes word = seededBytes(64, 12);
    Bytes text = seededBytes(2 << 20, 13);
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < 16; ++i) {
        places.push_back(1000 + i * ((2 << 20) / 16));
        std::copy(word.begin(), word.end(),
                  text.begin() + static_cast<std::ptrdiff_t>(places.back()));
    }
    mkpayload::SuffixIndex index;
    ASSERT_EQ(mkpayload::buildSuffixIndex(text, GetParam(), index), mkpayload::kMakeSucceeded);
    for (const std::size_t preferred : places) {
        const mkpayload::SuffixMatch match =
            mkpayload::findLongestMatch(index, word, static_cast<std::int64_t>(preferred));
        EXPECT_EQ(match.length, 64);
        EXPECT_EQ(match.oldPosition, static_cast<std::int32_t>(preferred));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, LargeIndex, testing::Values(mkpayload::IndexCut::twoSlices, mkpayload::IndexCut::whole),
    [](const testing::TestParamInfo<mkpayload::IndexCut>& info) {
        return std::string(info.param == mkpayload::IndexCut::twoSlices ? "two_slices" : "whole");
    });

// The word-at-a-time equality flags agree with a byte-by-byte comparison,
// including bytes that differ only in their top bit or their lowest, where a
// carry between bytes would set a false flag.
TEST(MkpayloadCore, EqualByteMaskFlagsExactlyTheEqualPairs) {
    const std::pair<std::uint8_t, std::uint8_t> unequal[] = {
        {0x00, 0x80}, {0x80, 0x00}, {0x00, 0x01}, {0xff, 0x7f}, {0x7f, 0xff}, {0x01, 0x00}};
    const std::uint32_t patterns[] = {0x0000, 0xffff, 0x5555, 0xaaaa, 0x00ff,
                                      0xff00, 0x0001, 0x8000, 0x0180, 0x7ffe};
    const Bytes filler = seededBytes(16, 31);
    for (const auto& [left, right] : unequal) {
        for (const std::uint32_t pattern : patterns) {
            std::uint8_t a[16];
            std::uint8_t b[16];
            for (int i = 0; i < 16; ++i) {
                const bool equal = (pattern >> i & 1) != 0;
                a[i] = equal ? filler[i] : left;
                b[i] = equal ? filler[i] : right;
            }
            EXPECT_EQ(mkpayload::equalByteMask16(a, b, 16), pattern)
                << "pattern " << pattern << ", bytes " << int{left} << "/" << int{right};
            // Fewer pairs, as near a file's end: the flags past them stay clear.
            EXPECT_EQ(mkpayload::equalByteMask16(a, b, 11), pattern & 0x7ffu)
                << "pattern " << pattern << " of 11 pairs";
        }
    }
}

// The jobs after the pair each run once, and only once one of the pair's
// two jobs is done, whichever thread takes them.
TEST(MkpayloadCore, JobsAfterAPairRunOnceEach) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> pairDone{0};
        std::atomic<int> runs[3] = {0, 0, 0};
        std::atomic<int> early{0};
        auto pairJob = [&] { pairDone.fetch_add(1); };
        auto after = [&](int which) {
            if (pairDone.load() == 0) {
                early.fetch_add(1);
            }
            runs[which].fetch_add(1);
        };
        auto first = [&] { after(0); };
        auto second = [&] { after(1); };
        auto third = [&] { after(2); };
        mkpayload::runBothThenRest(pairJob, pairJob, first, second, third);
        EXPECT_EQ(pairDone.load(), 2);
        EXPECT_EQ(early.load(), 0);
        for (const std::atomic<int>& count : runs) {
            EXPECT_EQ(count.load(), 1) << "round " << round;
        }
    }
}

}  // namespace
