// The Win32 side of the platform layer on the real system calls: resources
// of this test's own image, wvsprintfA's limits and the file operations in a
// scratch folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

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

// A fresh scratch folder per test, removed with what it holds.
class Win32Files : public ::testing::Test {
  protected:
    void SetUp() override {
        std::array<char, MAX_PATH> temp{};
        ASSERT_NE(GetTempPathA(static_cast<DWORD>(temp.size()), temp.data()), 0u);
        folder_ = std::string(temp.data()) + "platform_win32_files_" +
                  std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
    }
    void TearDown() override {
        for (const std::string& name : made_) {
            SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(name.c_str());
        }
        RemoveDirectoryA(folder_.c_str());
    }
    std::string path(const char* name) {
        std::string full = folder_ + "\\" + name;
        made_.push_back(full);
        return full;
    }
    static void write(const std::string& name, std::string_view bytes) {
        std::FILE* file = std::fopen(name.c_str(), "wb");
        ASSERT_NE(file, nullptr) << name;
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        ASSERT_EQ(std::fclose(file), 0);
    }
    static std::string read(const std::string& name) {
        std::FILE* file = std::fopen(name.c_str(), "rb");
        if (file == nullptr) {
            return "<cannot open>";
        }
        std::string bytes;
        std::array<char, 256> chunk{};
        std::size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
            bytes.append(chunk.data(), got);
        }
        std::fclose(file);
        return bytes;
    }

  private:
    std::string folder_;
    std::vector<std::string> made_;
};

TEST_F(Win32Files, FileHeldOpenByAnotherProgramIsNeitherReplacedNorEmptied) {
    // Another program reading the file without delete sharing: Windows
    // refuses to delete it, and the creation must then fail, not truncate.
    const std::string output = path("in-use.ttc");
    write(output, "bytes in use");
    const HANDLE holder =
        CreateFileA(output.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::FILE* stream = createFileForWriting(output.c_str());
    CloseHandle(holder);
    if (stream != nullptr) {
        std::fclose(stream);
    }
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(read(output), "bytes in use");
}

TEST_F(Win32Files, ReadOnlyFileStaysAndStopsTheCreation) {
    const std::string output = path("read-only.ttc");
    write(output, "kept");
    ASSERT_TRUE(SetFileAttributesA(output.c_str(), FILE_ATTRIBUTE_READONLY));
    std::FILE* stream = createFileForWriting(output.c_str());
    if (stream != nullptr) {
        std::fclose(stream);
    }
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(read(output), "kept");
}

TEST_F(Win32Files, InputHeldWithReadSharingOnlyIsStillRead) {
    // A font in use elsewhere is often shared for reading only.
    const std::string input = path("input.ttc");
    write(input, "font bytes");
    const HANDLE holder = CreateFileA(input.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::FILE* stream = openFileForReading(input.c_str());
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
