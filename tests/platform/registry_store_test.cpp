// tests/platform/registry_store_test.cpp - the registry file store, read from real files.
//
// Each row is written to a file that QVCPU_REGISTRY names; a fresh store reads it and is
// asked for one value the way the gate asks.
#include "platform/registry_store.h"

#include "codegen_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace qvcpu::platform {
namespace {

using testing::RegistryEncoding;

// Rows also use its length: kSection.substr(kHeader.size()) drops the header and leaves the bare
// section line, so kSection has to begin with exactly this text.
constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00\r\n\r\n";

// The bytes the registry holds for a text value: UTF-16LE units and the NUL.
std::vector<std::uint8_t> TextData(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t unit : text) {
        // Splitting by hand gives little-endian bytes whatever the host's order: U+4E2D becomes 2D
        // 4E. A character beyond U+FFFF is already two units in the view and so yields four bytes.
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // The terminator is one UTF-16 unit, hence two zero bytes. "AB" comes to six bytes in total.
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

struct StoreRow {
    const char* label = "";
    // Held as UTF-16 here and converted by RegistryFileWrite to the encoding named below, so the
    // same notation serves UTF-8 and UTF-16LE files.
    std::u16string file;
    RegistryEncoding encoding = RegistryEncoding::kUtf8;
    // Relative to HKEY_LOCAL_MACHINE, which the file's section lines spell out but KeyOpen's
    // argument leaves off.
    const char16_t* key = u"SOFTWARE\\Test";
    const char16_t* value = u"Name";
    RegistryStatus status = RegistryStatus::kOk; // of KeyOpen if it fails, else ValueQuery
    // The type and the data are compared just for rows that expect kOk; rows that expect a failure
    // leave them at their defaults.
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data{};
};

// Lets GoogleTest name a failing row by its label where it would otherwise print the raw contents
// of the struct.
void PrintTo(const StoreRow& row, std::ostream* os) {
    *os << row.label;
}

class RegistryStoreRowTest : public ::testing::TestWithParam<StoreRow> {
protected:
    testing::TempDir dir;
};

TEST_P(RegistryStoreRowTest, AnswersTheValueAsTheFileHoldsIt) {
    const StoreRow& row = GetParam();
    const auto path = dir.Path() / "registry.reg";
    testing::RegistryFileWrite(path, row.file, row.encoding);
    // The order is fixed: the file is written, the environment is pointed at it, and then the
    // store is made, because the store reads the file during construction and does not look again.
    testing::ScopedRegistryPath env(path);
    const RegistryStore store;

    RegistryKey key = nullptr;
    const RegistryStatus opened = store.KeyOpen(row.key, &key);
    // A row states one status for two calls. If the key does not open, that status is KeyOpen's,
    // the handle must be null, and there is no value to ask for. A kNotFound row is therefore met
    // either here, as with the malformed header, or by ValueQuery below, as with the deleted
    // value.
    if (opened != RegistryStatus::kOk) {
        EXPECT_EQ(opened, row.status);
        EXPECT_EQ(key, nullptr);
        return;
    }
    // The filler differs from zero, so a terminator that the store failed to write shows up as EE
    // EE in the comparison. 512 bytes are more than the data of the rows needs.
    std::vector<std::uint8_t> data(512, 0xEE);
    // Goes in as the capacity of the buffer in bytes and comes back as the length of the value.
    auto size = static_cast<std::uint32_t>(data.size());
    // A starting value that differs from the types the rows expect, so a query that leaves the
    // type untouched is noticed.
    std::uint32_t type = 0xFFFF;
    ASSERT_EQ(store.ValueQuery(key, row.value, &type, data.data(), &size), row.status);
    store.KeyClose(key);
    if (row.status == RegistryStatus::kOk) {
        // Cutting the buffer to the reported size makes the vector comparison check the length
        // along with the bytes; for the empty hex list both sides are empty.
        data.resize(size);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(data, row.data);
    }
}

// Ends with the line break after the section, so that a row can append value lines directly and
// they belong to SOFTWARE\Test.
const std::u16string kSection =
    std::u16string(kHeader) + u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n";

// Numbers and lists come back as raw bytes: dword 0000012a is 0x12A and yields 2A 01 00 00, while
// hex(2) 41,00,42,00,00,00 equals "AB" with the terminator that the list itself supplies. A
// malformed value line is dropped whole and reading goes on with the next line, but a malformed
// section also takes the values below it. Deletions act in file order: [-key] removes the key with
// its subkeys, and naming the key again creates it empty without bringing the subkeys back.
INSTANTIATE_TEST_SUITE_P(
    Format, RegistryStoreRowTest,
    ::testing::Values(
        StoreRow{.label = "text with escapes",
                 .file = kSection + u"\"Name\"=\"C:\\\\Program Files\\\\\\\"q\\\"\"\r\n",
                 .type = kRegistryTypeString,
                 .data = TextData(u"C:\\Program Files\\\"q\"")},
        StoreRow{.label = "default value",
                 .file = kSection + u"@=\"dflt\"\r\n",
                 .value = u"",
                 .type = kRegistryTypeString,
                 .data = TextData(u"dflt")},
        StoreRow{.label = "names compare case-insensitively",
                 .file = std::u16string(kHeader) + u"[hkey_local_machine\\software\\TEST]\r\n"
                                                   u"\"nAmE\"=\"x\"\r\n",
                 .type = kRegistryTypeString,
                 .data = TextData(u"x")},
        StoreRow{.label = "dword",
                 .file = kSection + u"\"Name\"=dword:0000012a\r\n",
                 .type = kRegistryTypeDword,
                 .data = {0x2A, 0x01, 0, 0}},
        StoreRow{.label = "hex(2) with continuations",
                 .file = kSection + u"\"Name\"=hex(2):41,00,\\\r\n  42,00,\\\r\n  00,00\r\n",
                 .type = kRegistryTypeExpandString,
                 .data = TextData(u"AB")},
        StoreRow{.label = "hex(1)",
                 .file = kSection + u"\"Name\"=hex(1):43,00,00,00\r\n",
                 .type = kRegistryTypeString,
                 .data = TextData(u"C")},
        StoreRow{.label = "hex binary, empty list",
                 .file = kSection + u"\"Name\"=hex:\r\n",
                 .type = kRegistryTypeBinary,
                 .data = {}},
        StoreRow{.label = "comments and blank lines",
                 .file = std::u16string(kHeader) + u"; a comment\r\n\r\n"
                                                   u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n"
                                                   u"; another\r\n\"Name\"=\"v\" ; trailing\r\n",
                 .type = kRegistryTypeString,
                 .data = TextData(u"v")},
        StoreRow{.label = "REGEDIT4 header, LF lines",
                 .file = u"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n\"Name\"=\"4\"\n",
                 .type = kRegistryTypeString,
                 .data = TextData(u"4")},
        StoreRow{.label = "UTF-8 with BOM, non-ASCII text",
                 .file = kSection + u"\"Name\"=\"\u00dcber \u4e2d\"\r\n",
                 .encoding = RegistryEncoding::kUtf8Bom,
                 .type = kRegistryTypeString,
                 .data = TextData(u"\u00dcber \u4e2d")},
        StoreRow{.label = "UTF-8, characters of two, three and four bytes",
                 .file = kSection + u"\"Name\"=\"\u00e9\u20ac\U0001F600x\"\r\n",
                 .type = kRegistryTypeString,
                 .data = TextData(u"\u00e9\u20ac\U0001F600x")},
        StoreRow{.label = "UTF-16LE with BOM",
                 .file = kSection + u"\"Name\"=\"\u00fc16\"\r\n",
                 .encoding = RegistryEncoding::kUtf16LeBom,
                 .type = kRegistryTypeString,
                 .data = TextData(u"\u00fc16")},
        StoreRow{.label = "later value wins",
                 .file = kSection + u"\"Name\"=\"old\"\r\n\"Name\"=\"new\"\r\n",
                 .type = kRegistryTypeString,
                 .data = TextData(u"new")},
        StoreRow{.label = "malformed line skipped, next one read",
                 .file = kSection + u"\"Name\"=\"open\r\nNonsense\r\n\"Name\"=\"ok\"\r\n",
                 .type = kRegistryTypeString,
                 .data = TextData(u"ok")},
        StoreRow{.label = "unknown escape is malformed",
                 .file = kSection + u"\"Name\"=\"a\\nb\"\r\n",
                 .status = RegistryStatus::kNotFound},
        StoreRow{.label = "bad hex byte is malformed",
                 .file = kSection + u"\"Name\"=hex:41,1g\r\n",
                 .status = RegistryStatus::kNotFound},
        StoreRow{.label = "continuation into the end of the file",
                 .file = kSection + u"\"Name\"=hex:41,\\",
                 .status = RegistryStatus::kNotFound},
        StoreRow{.label = "dword of nine digits",
                 .file = kSection + u"\"Name\"=dword:000000001\r\n",
                 .status = RegistryStatus::kNotFound},
        StoreRow{.label = "values below a malformed section go nowhere",
                 .file = kSection + u"[NOT_A_ROOT\\SOFTWARE\\Test]\r\n\"Name\"=\"lost\"\r\n",
                 .status = RegistryStatus::kNotFound},
        StoreRow{.label = "value deleted",
                 .file = kSection + u"\"Name\"=\"x\"\r\n\"Name\"=-\r\n",
                 .status = RegistryStatus::kNotFound},
        StoreRow{.label = "key deleted with its subkeys",
                 .file = kSection +
                         u"\"Name\"=\"x\"\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Sub]\r\n"
                         u"[-HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n",
                 .status = RegistryStatus::kNotFound},
        StoreRow{.label = "key deleted and named again is empty",
                 .file = kSection + u"\"Name\"=\"x\"\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n" +
                         kSection.substr(kHeader.size()),
                 .status = RegistryStatus::kNotFound},
        StoreRow{.label = "subkey of a deleted key stays deleted when its parent is named again",
                 .file = std::u16string(kHeader) +
                         u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Sub]\r\n\"Name\"=\"x\"\r\n"
                         u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n" +
                         kSection.substr(kHeader.size()),
                 .key = u"SOFTWARE\\Test\\Sub",
                 .status = RegistryStatus::kNotFound},
        StoreRow{.label = "deleting a sibling or a child keeps the key",
                 .file = kSection +
                         u"\"Name\"=\"kept\"\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
                         u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Sub]\r\n"
                         u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
                         u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Sub]\r\n"
                         u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Absent\\Deeper]\r\n",
                 .type = kRegistryTypeString,
                 .data = TextData(u"kept")},
        StoreRow{.label = "values go to the key of the latest section",
                 .file = kSection +
                         u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Sub]\r\n"
                         u"\"Name\"=\"sub\"\r\n" +
                         kSection.substr(kHeader.size()) + u"\"Name\"=\"test\"\r\n",
                 .type = kRegistryTypeString,
                 .data = TextData(u"test")},
        StoreRow{.label = "other roots are not local machine",
                 .file = std::u16string(kHeader) + u"[HKEY_CURRENT_USER\\SOFTWARE\\Test]\r\n"
                                                   u"\"Name\"=\"x\"\r\n",
                 .status = RegistryStatus::kNotFound},
        StoreRow{.label = "malformed header: no key opens",
                 .file = u"Windows Registry Editor Version 6.00\r\n\r\n"
                         u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n\"Name\"=\"x\"\r\n",
                 .status = RegistryStatus::kNotFound},
        StoreRow{.label = "empty file", .file = u"", .status = RegistryStatus::kNotFound}),
    [](const ::testing::TestParamInfo<StoreRow>& info) {
        // Test names may hold letters, digits and underscores and must differ from each other, so
        // "hex(1)" becomes "hex_1_". A new label has to stay distinct after this replacement.
        std::string name;
        for (const char* c = info.param.label; *c != '\0'; ++c) {
            // Without the cast a label with a non-ASCII byte could pass a negative value to
            // isalnum, which is undefined.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// A section's parent keys exist as in the registry, though the file names only the child.
TEST(RegistryStoreTest, ParentKeysOfASectionOpen) {
    testing::TempDir dir;
    const auto path = dir.Path() / "registry.reg";
    // The file contains a single section line and no values; SOFTWARE is not named by a section of
    // its own.
    testing::RegistryFileWrite(path, kSection);
    testing::ScopedRegistryPath env(path);
    const RegistryStore store;
    RegistryKey key = nullptr;
    EXPECT_EQ(store.KeyOpen(u"SOFTWARE", &key), RegistryStatus::kOk);
    EXPECT_NE(key, nullptr);
    // "Tes" is the beginning of an existing name, so a lookup that compared prefixes would wrongly
    // find Test.
    EXPECT_EQ(store.KeyOpen(u"SOFTWARE\\Tes", &key), RegistryStatus::kNotFound);
    // The handle still held SOFTWARE from the earlier call; a failed open has to overwrite it with
    // null, so a caller cannot go on with a stale key.
    EXPECT_EQ(key, nullptr);
    // Components are whole names between single backslashes.
    for (const char16_t* malformed : {u"SOFTWARE\\", u"\\SOFTWARE", u"SOFTWARE\\\\Test",
                                      u"SOFTWARE\\Test\\", u"SOFTWARETest"}) {
        // Trailing, leading and doubled backslashes are refused and not tidied up, and a path
        // without the separator is one unknown name.
        EXPECT_EQ(store.KeyOpen(malformed, &key), RegistryStatus::kNotFound);
    }
    // A null path is no error: it stands for the root key.
    EXPECT_EQ(store.KeyOpen(nullptr, &key), RegistryStatus::kOk) << "HKEY_LOCAL_MACHINE itself";
    EXPECT_EQ(store.KeyOpen(u"", &key), RegistryStatus::kOk);
}

class RegistryStoreBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "abc" is three units and the terminator, so 4 * 2 = 8 bytes; the sizes in the tests
        // below depend on this text.
        testing::RegistryFileWrite(path, kSection + u"\"Name\"=\"abc\"\r\n");
        // The fixture's members, env among them, are built before SetUp runs, so the store made
        // here already finds the file through the environment.
        store.emplace();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use key
        // without checking it.
        ASSERT_EQ(store->KeyOpen(u"SOFTWARE\\Test", &key), RegistryStatus::kOk);
    }
    // Declaration order matters for these members: path is built from dir and env from path.
    // Destruction runs the other way, so the store goes first and the directory last.
    testing::TempDir dir;
    std::filesystem::path path = dir.Path() / "registry.reg";
    testing::ScopedRegistryPath env{path};
    // Optional because a plain member would be constructed before SetUp has written the file, and
    // the store would then have nothing to read.
    std::optional<RegistryStore> store; // made in SetUp, once the file is written
    RegistryKey key = nullptr;
};

TEST_F(RegistryStoreBufferTest, SizeQueryWithoutDataAnswersBytesWithTheNul) {
    std::uint32_t size = 0;
    // A null data pointer turns the query into a question about the length, answered with kOk. The
    // type pointer may be null as well.
    ASSERT_EQ(store->ValueQuery(key, u"Name", nullptr, nullptr, &size), RegistryStatus::kOk);
    EXPECT_EQ(size, 8u);
}

TEST_F(RegistryStoreBufferTest, TooSmallDataSizeFailsAndLeavesTheBuffer) {
    // The buffer really has room for 8 bytes; the size passed below merely claims less, so a store
    // that ignored it would overwrite the x's without running past the array.
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    // One byte short of the 8 needed, which would cut the terminator in half.
    std::uint32_t size = 7;
    EXPECT_EQ(store->ValueQuery(key, u"Name", nullptr, buffer, &size), RegistryStatus::kMoreData);
    // The failed call still reports the size needed, so a caller can enlarge its buffer and ask
    // again.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(buffer[0], u'x');
    size = 8;
    // Has to be fatal: the string built next reads up to the terminator, and the x-filled array
    // has none until the store has written it.
    ASSERT_EQ(store->ValueQuery(key, u"Name", nullptr, buffer, &size), RegistryStatus::kOk);
    EXPECT_EQ(std::u16string(buffer), u"abc");
}

TEST_F(RegistryStoreBufferTest, NullKeyOrSizeIsAnInvalidParameter) {
    std::uint32_t size = 8;
    char16_t buffer[4];
    // Everything but the key is valid here, and everything but the size pointer in the next call,
    // so each refusal has a single cause.
    EXPECT_EQ(store->ValueQuery(nullptr, u"Name", nullptr, buffer, &size),
              RegistryStatus::kInvalidParameter);
    EXPECT_EQ(store->ValueQuery(key, u"Name", nullptr, buffer, nullptr),
              RegistryStatus::kInvalidParameter);
}

TEST_F(RegistryStoreBufferTest, FileIsReadOnceWhenTheStoreIsMade) {
    // Overwrites the file that the fixture's store was made from; the environment still names the
    // same path.
    testing::RegistryFileWrite(path, kSection + u"\"Name\"=\"changed\"\r\n");
    std::uint32_t size = 0;
    ASSERT_EQ(store->ValueQuery(key, u"Name", nullptr, nullptr, &size), RegistryStatus::kOk);
    EXPECT_EQ(size, 8u); // still "abc"
    // A second store made after the change is the only way to the new contents, and it shows that
    // the rewrite did reach the file.
    const RegistryStore fresh;
    RegistryKey freshKey = nullptr;
    ASSERT_EQ(fresh.KeyOpen(u"SOFTWARE\\Test", &freshKey), RegistryStatus::kOk);
    ASSERT_EQ(fresh.ValueQuery(freshKey, u"Name", nullptr, nullptr, &size), RegistryStatus::kOk);
    // "changed" has seven units, and with the terminator (7 + 1) * 2 = 16 bytes.
    EXPECT_EQ(size, 16u);
}

TEST(RegistryStorePathTest, EnvironmentNamesTheFileElseTheSystemDefault) {
    {
        // The inner block ends this override before the next one begins. The file need not exist,
        // since RegistryFilePath is asked for a name here and no store is made.
        testing::ScopedRegistryPath env("/some/where.reg");
        EXPECT_EQ(RegistryFilePath(), "/some/where.reg");
    }
    testing::ScopedRegistryPath env("");
    EXPECT_EQ(RegistryFilePath(), "/etc/qvcpu/registry.reg");
}

} // namespace
} // namespace qvcpu::platform
