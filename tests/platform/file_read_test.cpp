// tests/platform/file_read_test.cpp - the whole-file reader and the registry store's causes.
//
// Each row names a file (written into a scratch folder, or a path that is not a regular
// file) and the words its refusal must carry; the same files given as the registry must
// leave a store whose Problem() names the file and the same cause.
#include "platform/file_read.h"
#include "platform/registry_store.h"

#include "codegen_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

namespace qvcpu::platform {
namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

struct FileRow {
    const char* label;
    // Makes the file in dir and returns its path.
    std::function<std::filesystem::path(const std::filesystem::path& dir)> make;
    FileReadFailure::Cause cause;
    const char* words;
};

void PrintTo(const FileRow& row, std::ostream* os) {
    *os << row.label;
}

std::filesystem::path Written(const std::filesystem::path& dir, const std::string& bytes) {
    const auto path = dir / "file";
    testing::FileWrite(path, bytes);
    return path;
}

// A sparse file of size bytes: no disk space, and no write of that many bytes.
std::filesystem::path Sized(const std::filesystem::path& dir, std::uint64_t size) {
    const auto path = Written(dir, "");
    std::filesystem::resize_file(path, size);
    return path;
}

const FileRow kFileRows[] = {
    {"missing", [](const auto& dir) { return dir / "none"; }, FileReadFailure::Cause::kNotFound,
     "no such file"},
    {"missing folder", [](const auto& dir) { return dir / "none" / "file"; },
     FileReadFailure::Cause::kNotFound, "no such file"},
    {"directory", [](const auto& dir) { return dir; }, FileReadFailure::Cause::kNotRegular,
     "not a regular file"},
    {"device", [](const auto&) { return std::filesystem::path("/dev/zero"); },
     FileReadFailure::Cause::kNotRegular, "not a regular file"},
    {"fifo",
     [](const auto& dir) {
         const auto path = dir / "fifo";
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
     },
     FileReadFailure::Cause::kNotRegular, "not a regular file"},
    {"a loop of symbolic links",
     [](const auto& dir) {
         std::filesystem::create_symlink(dir / "b", dir / "a");
         std::filesystem::create_symlink(dir / "a", dir / "b");
         return dir / "a";
     },
     FileReadFailure::Cause::kOpen, "cannot be opened: Too many levels of symbolic links"},
    {"one byte past the cap", [](const auto& dir) { return Sized(dir, kFileSizeLimit + 1); },
     FileReadFailure::Cause::kTooLarge, "larger than 16 MiB (16777217 bytes)"},
    {"64 MiB", [](const auto& dir) { return Sized(dir, std::uint64_t{64} << 20); },
     FileReadFailure::Cause::kTooLarge, "larger than 16 MiB (67108864 bytes)"},
};

class FileReadRowTest : public ::testing::TestWithParam<FileRow> {
protected:
    testing::TempDir dir;
};

TEST_P(FileReadRowTest, RefusesWithItsCause) {
    const FileRow& row = GetParam();
    const std::filesystem::path path = row.make(dir.Path());
    FileReadFailure failure;
    EXPECT_FALSE(FileRead(path.string(), failure).has_value());
    EXPECT_EQ(failure.cause, row.cause);
    EXPECT_EQ(failure.Message(), row.words);
    // What stands at a path that is not a regular file is known before it is opened, and
    // every reader that asks first gets the same cause.
    if (row.cause != FileReadFailure::Cause::kTooLarge) {
        const std::optional<FileReadFailure> checked = FileCheck(path.string());
        ASSERT_TRUE(checked.has_value());
        EXPECT_EQ(checked->Message(), row.words);
    } else {
        EXPECT_FALSE(FileCheck(path.string()).has_value());
    }

    testing::ScopedRegistryPath env(path);
    const RegistryStore store;
    EXPECT_EQ(store.Problem(), "registry file " + path.string() + ": " + row.words);
}

INSTANTIATE_TEST_SUITE_P(Files, FileReadRowTest, ::testing::ValuesIn(kFileRows));

TEST(FileReadTest, ReadsARegularFileWholeUpToTheCap) {
    testing::TempDir dir;
    FileReadFailure failure;
    const std::string bytes("a\0b\nc", 5);
    EXPECT_EQ(FileRead(Written(dir.Path(), bytes).string(), failure), bytes);
    EXPECT_EQ(FileRead(Written(dir.Path(), "").string(), failure), "");
    const std::optional<std::string> full =
        FileRead(Sized(dir.Path(), kFileSizeLimit).string(), failure);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), kFileSizeLimit);
}

// A file whose reported size is 0 may hold more (/proc): it is read to its end, up to the cap.
TEST(FileReadTest, ReadsAFileOfUnknownSizeToItsEnd) {
    FileReadFailure failure;
    const std::optional<std::string> status = FileRead("/proc/self/status", failure);
    ASSERT_TRUE(status.has_value()) << failure.Message();
    EXPECT_TRUE(status->starts_with("Name:")) << *status;
    EXPECT_NE(status->find("\nPid:"), std::string::npos);

    // A file of unknown size that never ends is refused one byte past the cap.
    std::uint64_t offered = 0;
    const ReadSome endless = [&offered](char* buffer, std::size_t room, int&) -> std::int64_t {
        std::fill_n(buffer, room, 'x');
        offered += room;
        return static_cast<std::int64_t>(room);
    };
    EXPECT_FALSE(FileReadSized(0, endless, failure).has_value());
    EXPECT_EQ(failure.cause, FileReadFailure::Cause::kTooLarge);
    EXPECT_EQ(failure.size, kFileSizeLimit + 1);
    EXPECT_EQ(offered, kFileSizeLimit + 1);
}

// What the registry file holds, and the cause its store gives; empty: the store reads it.
struct RegistryRow {
    const char* label;
    std::string bytes;
    const char* problem;
};

void PrintTo(const RegistryRow& row, std::ostream* os) {
    *os << row.label;
}

// kHeader, a two-byte character, then bytes: a sequence there starts at byte 43 of line 3.
std::string AfterAccent(const std::string& bytes) {
    return std::string(kHeader) + "\xC3\xA9" + bytes;
}

constexpr const char* kAt43 = "invalid UTF-8 at byte 43 (line 3)";

const RegistryRow kRegistryRows[] = {
    {"well formed", std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=\"x\"\r\n", ""},
    {"one bad UTF-8 byte in an unrelated key",
     std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=\"x\xFF\"\r\n",
     "invalid UTF-8 at byte 71 (line 4)"},
    {"a surrogate in UTF-8 after a byte order mark",
     "\xEF\xBB\xBF" + std::string(kHeader) + "\xED\xA0\x80", "invalid UTF-8 at byte 44 (line 3)"},
    // Each invalid sequence is reported where it starts.
    {"a four-byte character, then a stray byte", AfterAccent("\xF0\x9F\x98\x80\xFF"),
     "invalid UTF-8 at byte 47 (line 3)"},
    {"a stray continuation byte", AfterAccent("\x80\r\n"), kAt43},
    {"a continuation byte missing",
     AfterAccent("\xE2\x82"
                 "A\r\n"),
     kAt43},
    {"a sequence cut short by the end of the file", AfterAccent("\xF0\x9F\x98"), kAt43},
    {"an overlong two-byte form", AfterAccent("\xC0\xAF\r\n"), kAt43},
    {"an overlong three-byte form", AfterAccent("\xE0\x80\xAF\r\n"), kAt43},
    {"an overlong four-byte form", AfterAccent("\xF0\x8F\xBF\xBF\r\n"), kAt43},
    {"a code point above U+10FFFF", AfterAccent("\xF4\x90\x80\x80\r\n"), kAt43},
    {"a lead byte no code point has", AfterAccent("\xF8\x88\x80\x80\x80\r\n"), kAt43},
    {"UTF-16 of odd length",
     std::string("\xFF\xFE"
                 "W\0i\0n",
                 7),
     "UTF-16 of odd length (7 bytes)"},
    {"no header", "[HKEY_LOCAL_MACHINE\\A]\r\n",
     "the first line is not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
    {"empty", "", "the first line is not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
};

class RegistryProblemRowTest : public ::testing::TestWithParam<RegistryRow> {
protected:
    testing::TempDir dir;
};

TEST_P(RegistryProblemRowTest, NamesTheFileAndTheCause) {
    const RegistryRow& row = GetParam();
    const auto path = Written(dir.Path(), row.bytes);
    testing::ScopedRegistryPath env(path);
    const RegistryStore store;
    RegistryKey key = nullptr;
    if (*row.problem == '\0') {
        EXPECT_EQ(store.Problem(), "");
        EXPECT_EQ(store.KeyOpen(u"A", &key), RegistryStatus::kOk);
    } else {
        EXPECT_EQ(store.Problem(), "registry file " + path.string() + ": " + row.problem);
        EXPECT_EQ(store.KeyOpen(u"", &key), RegistryStatus::kNotFound);
    }
    store.KeyClose(key);
}

INSTANTIATE_TEST_SUITE_P(Files, RegistryProblemRowTest, ::testing::ValuesIn(kRegistryRows));

} // namespace
} // namespace qvcpu::platform
