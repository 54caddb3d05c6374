// The Win32 side of the platform layer on the real system calls: resources
// of this test's own image, wvsprintfA's limits and the file operations in a
// scratch folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/test_files.h"

namespace {

// Must match platform_win32_test.rc, which embeds this text under id 101.
constexpr std::string_view kResourceText = "BIN resource of the platform test\n";

TEST(Win32Payloads, FindsABinResourceWithItsExactLength) {
    const auto payload = findEmbeddedPayload(101);
    ASSERT_TRUE(payload.has_value());
    const std::string bytes(reinterpret_cast<const char*>(payload->data()), payload->size());
    EXPECT_EQ(bytes, kResourceText);
}

TEST(Win32Payloads, MissingIdGivesNothing) {
    EXPECT_FALSE(findEmbeddedPayload(102).has_value());
}

TEST(Win32Payloads, SameIdOfAnotherTypeIsNotAPayload) {
    // Id 103 exists only as an RCDATA resource.
    EXPECT_FALSE(findEmbeddedPayload(103).has_value());
}

TEST(Win32FormatText, FormatsSignedDecimalsAndTwoDigitHex) {
    std::array<char, 32> out{};
    EXPECT_EQ(formatText(out, "%d %02x%02x", -5, 0x0a, 0xff), 7);
    EXPECT_STREQ(out.data(), "-5 0aff");
}

TEST(Win32FormatText, TextThatJustFitsIsKept) {
    std::array<char, 4> out{};
    EXPECT_EQ(formatText(out, "%d", 123), 3);
    EXPECT_STREQ(out.data(), "123");
}

TEST(Win32FormatText, TextOneTooLongIsRefusedAndLeftEmpty) {
    std::array<char, 4> out{'x', 'x', 'x', 'x'};
    EXPECT_EQ(formatText(out, "%d", 1234), -1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[3], 'x') << "nothing is written past what the refusal needs";
}

TEST(Win32FormatText, TextAtTheFormattersLimitIsRefusedEvenInALargeBuffer) {
    // wvsprintfA cuts texts at its 1024-byte limit; from 1023 characters on
    // a text may have been cut short.
    std::array<char, 2048> out{};
    for (const std::size_t length : {std::size_t{1023}, std::size_t{1024}, std::size_t{1100}}) {
        const std::string tooLong(length, 'a');
        EXPECT_EQ(formatText(out, tooLong.c_str()), -1) << length;
    }
    const std::string fits(1022, 'b');
    EXPECT_EQ(formatText(out, fits.c_str()), 1022);
    EXPECT_EQ(std::string(out.data()), fits);
}

TEST(Win32FormatText, EmptyBufferIsRefused) {
    EXPECT_EQ(formatText(std::span<char>(), "x"), -1);
}

Bytes textBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Each test in a fresh scratch folder.
class Win32Files : public ::testing::Test {
  protected:
    // Tries to create `name` for writing; true when that was refused.
    static bool creationRefused(const char* name) {
        std::FILE* stream = createFileForWriting(name);
        if (stream == nullptr) {
            return true;
        }
        std::fclose(stream);
        return false;
    }

    ScratchDirectory scratch;
};

TEST_F(Win32Files, FileHeldOpenByAnotherProgramIsNeitherReplacedNorEmptied) {
    // Another program reading the file without delete sharing: Windows
    // refuses to delete it, and the creation must then fail, not truncate.
    writeFileBytes("in-use.ttc", textBytes("bytes in use"));
    const HANDLE holder =
        CreateFileA("in-use.ttc", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const bool refused = creationRefused("in-use.ttc");
    CloseHandle(holder);
    EXPECT_TRUE(refused);
    EXPECT_EQ(readFileBytes("in-use.ttc"), textBytes("bytes in use"));
}

TEST_F(Win32Files, ReadOnlyFileStaysAndStopsTheCreation) {
    writeFileBytes("read-only.ttc", textBytes("kept"));
    ASSERT_TRUE(SetFileAttributesA("read-only.ttc", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(creationRefused("read-only.ttc"));
    EXPECT_EQ(readFileBytes("read-only.ttc"), textBytes("kept"));
    SetFileAttributesA("read-only.ttc", FILE_ATTRIBUTE_NORMAL);  // so the folder can go
}

TEST_F(Win32Files, InputHeldWithReadSharingOnlyIsStillRead) {
    // A font in use elsewhere is often shared for reading only.
    writeFileBytes("input.ttc", textBytes("font bytes"));
    const HANDLE holder = CreateFileA("input.ttc", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::FILE* stream = openFileForReading("input.ttc");
    std::array<char, 16> bytes{};
    const std::size_t got =
        stream != nullptr ? std::fread(bytes.data(), 1, bytes.size(), stream) : 0;
    if (stream != nullptr) {
        std::fclose(stream);
    }
    CloseHandle(holder);
    EXPECT_NE(stream, nullptr);
    EXPECT_EQ(std::string(bytes.data(), got), "font bytes");
}

}  // namespace
