// tests/platform/module_file_check_test.cpp - the module file check, and the loader behind it.
//
// Synthetic ELF images cover both classes and byte orders; cut copies of a real module show
// what the loader is kept from mapping.
#include "platform/dynamic_module.h"
#include "platform/module_file_check.h"

#include "codegen_test_support.h"
#include "module_image.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace qvcpu::platform {
namespace {

namespace fs = std::filesystem;

// One synthetic ELF file: a header, a program header table right after it with one PT_LOAD
// entry (and one PT_NOTE entry before it), and the file's size.
struct ElfRow {
    const char* label = "";
    bool is64 = true;
    bool bigEndian = false;
    // With the defaults the segment covers bytes 0 to 0x100 of a 0x200-byte file, so a row that
    // sets nothing else describes a complete image.
    std::uint64_t loadOffset = 0;
    std::uint64_t loadSize = 0x100;
    std::uint64_t noteSize = 0x100000; // not a PT_LOAD: never checked against the file
    std::uint64_t phoff = 0;           // 0: right after the header
    std::uint16_t entrySize = 0;       // 0: the class's own
    // Goes into e_phnum as it stands, but ElfImage has just two entries to write, so a larger
    // count would leave the rest of the table as zero padding or cut off.
    std::uint16_t entries = 2;
    // Applied last: the finished image is cut or zero-padded to this length, which is how a row
    // loses part of its header or table.
    std::size_t fileSize = 0x200;
    bool complete = true;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label, where it would
// otherwise dump the bytes of the row.
void PrintTo(const ElfRow& row, std::ostream* os) {
    *os << row.label;
}

// Stores the low width bytes of value at offset at, least significant byte first or last. ET_DYN
// (3) in two bytes becomes 03 00 in little-endian order and 00 03 in big-endian order.
void Put(std::string& image, std::size_t at, std::size_t width, std::uint64_t value,
         bool bigEndian) {
    // The image starts as a bare header, so writing a program header has to extend it; the gap is
    // filled with zeros.
    if (image.size() < at + width) {
        image.resize(at + width, '\0');
    }
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t to = bigEndian ? at + width - 1 - i : at + i;
        image[to] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

std::string ElfImage(const ElfRow& row) {
    const std::size_t headerSize = row.is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    // The override changes both the e_phentsize field and the stride between entries, while the
    // fields inside an entry keep the class's real offsets.
    const std::size_t entrySize =
        row.entrySize != 0 ? row.entrySize : (row.is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr));
    const std::uint64_t phoff = row.phoff != 0 ? row.phoff : headerSize;
    // The width of p_offset and p_filesz, which follow the class; p_type has four bytes in both.
    const std::size_t word = row.is64 ? 8 : 4;
    const bool be = row.bigEndian;
    std::string image(headerSize, '\0');
    image[EI_MAG0] = ELFMAG0;
    image[EI_MAG1] = ELFMAG1;
    image[EI_MAG2] = ELFMAG2;
    image[EI_MAG3] = ELFMAG3;
    image[EI_CLASS] = row.is64 ? ELFCLASS64 : ELFCLASS32;
    // From here on each multi-byte field goes through Put with the same byte order that this byte
    // announces, since a mismatch would make the header unreadable.
    image[EI_DATA] = be ? ELFDATA2MSB : ELFDATA2LSB;
    image[EI_VERSION] = EV_CURRENT;
    if (row.is64) {
        Put(image, offsetof(Elf64_Ehdr, e_type), 2, ET_DYN, be);
        Put(image, offsetof(Elf64_Ehdr, e_phoff), 8, phoff, be);
        Put(image, offsetof(Elf64_Ehdr, e_phentsize), 2, entrySize, be);
        Put(image, offsetof(Elf64_Ehdr, e_phnum), 2, row.entries, be);
    } else {
        Put(image, offsetof(Elf32_Ehdr, e_type), 2, ET_DYN, be);
        Put(image, offsetof(Elf32_Ehdr, e_phoff), 4, phoff, be);
        Put(image, offsetof(Elf32_Ehdr, e_phentsize), 2, entrySize, be);
        Put(image, offsetof(Elf32_Ehdr, e_phnum), 2, row.entries, be);
    }
    // The note comes first and claims 0x100000 bytes, far beyond the 0x200-byte file. Rows
    // expected to be complete therefore fail if the check measures entries of other types, or
    // stops after the first entry.
    const std::pair<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> entries[] = {
        {PT_NOTE, {0, row.noteSize}}, {PT_LOAD, {row.loadOffset, row.loadSize}}};
    for (std::size_t i = 0; i < 2 && i < row.entries; ++i) {
        // For the default 64-bit row the entries start at 64 and 64 + 56 = 120, and the table ends
        // at 176, well inside the file.
        const std::size_t at = static_cast<std::size_t>(phoff) + i * entrySize;
        const auto& [type, segment] = entries[i];
        Put(image, at + (row.is64 ? offsetof(Elf64_Phdr, p_type) : offsetof(Elf32_Phdr, p_type)), 4,
            type, be);
        Put(image,
            at + (row.is64 ? offsetof(Elf64_Phdr, p_offset) : offsetof(Elf32_Phdr, p_offset)), word,
            segment.first, be);
        Put(image,
            at + (row.is64 ? offsetof(Elf64_Phdr, p_filesz) : offsetof(Elf32_Phdr, p_filesz)), word,
            segment.second, be);
    }
    // Must follow the last Put, because Put would grow a shortened image again. With .fileSize =
    // 0x60 the table, which needs 176 bytes, is cut at 96; with .phoff = 0x1F0 it would run to 608
    // and is cut at 512.
    image.resize(row.fileSize, '\0');
    return image;
}

class ModuleFileElfTest : public ::testing::TestWithParam<ElfRow> {
protected:
    testing::TempDir dir;
};

TEST_P(ModuleFileElfTest, AcceptsOnlyAFileThatHoldsEveryLoadSegment) {
    const ElfRow& row = GetParam();
    const fs::path path = dir.Path() / "module.so";
    testing::FileWrite(path, ElfImage(row));
    EXPECT_EQ(ModuleFileIsComplete(path.c_str()), row.complete) << row.label;
}

// The file is 0x200 bytes long unless a row says otherwise. A segment of 0x100 + 0x100 ends
// exactly there and passes; 0x100 + 0x101 and 0x1FF + 2 both give 0x201 and fail. In the wrapping
// row 0x10 + (UINT64_MAX - 8) comes out as 7 in 64 bits, so a check that just compares the sum
// with the file size would accept it. An offset past the end is refused even for an empty segment,
// while an image without program headers has no segment to miss and passes.
INSTANTIATE_TEST_SUITE_P(
    Images, ModuleFileElfTest,
    ::testing::Values(
        ElfRow{.label = "64-bit, segment inside"},
        ElfRow{.label = "64-bit, segment ends at the end", .loadOffset = 0x100, .loadSize = 0x100},
        ElfRow{.label = "64-bit, segment one byte past the end",
               .loadOffset = 0x100,
               .loadSize = 0x101,
               .complete = false},
        ElfRow{.label = "64-bit, segment starts past the end",
               .loadOffset = 0x300,
               .loadSize = 0,
               .complete = false},
        ElfRow{.label = "64-bit, offset + size wraps around",
               .loadOffset = 0x10,
               .loadSize = UINT64_MAX - 0x8,
               .complete = false},
        ElfRow{.label = "64-bit big-endian, inside", .bigEndian = true},
        ElfRow{.label = "64-bit big-endian, past the end",
               .bigEndian = true,
               .loadSize = 0x201,
               .complete = false},
        ElfRow{.label = "32-bit, inside", .is64 = false},
        ElfRow{
            .label = "32-bit, past the end", .is64 = false, .loadSize = 0x201, .complete = false},
        ElfRow{.label = "32-bit big-endian, past the end",
               .is64 = false,
               .bigEndian = true,
               .loadOffset = 0x1FF,
               .loadSize = 2,
               .complete = false},
        ElfRow{.label = "program header table cut off", .fileSize = 0x60, .complete = false},
        ElfRow{.label = "program header table past the end", .phoff = 0x1F0, .complete = false},
        ElfRow{
            .label = "entries smaller than a program header", .entrySize = 16, .complete = false},
        ElfRow{.label = "no program headers", .entries = 0},
        ElfRow{.label = "header cut short", .fileSize = 40, .complete = false}),
    [](const ::testing::TestParamInfo<ElfRow>& info) {
        // GoogleTest accepts letters, digits and underscores in a parameter name and requires
        // names to be unique, so two labels must not differ in punctuation alone.
        std::string name;
        for (const char* c = info.param.label; *c != '\0'; ++c) {
            // The cast matters because isalnum is undefined for a negative char other than EOF.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

using testing::FileRead;
using testing::LoadEnd;

// Copies of a real module cut at several lengths: each is refused, and the loader, which
// would map it and fault on the missing pages, is never reached.
TEST(ModuleFileTest, CutCopiesOfARealModuleAreNotLoaded) {
    testing::TempDir dir;
    const std::string module = FileRead(QVCG_SCRIPTED_MODULE_PATH);
    const std::size_t loadEnd = LoadEnd(module);
    // Keeps the largest fixed cut below the end of the loaded part; with a smaller module that
    // copy could be complete and the refusals below would mean nothing.
    ASSERT_GT(loadEnd, std::size_t{20480});
    const fs::path whole = dir.Path() / "whole.so";
    testing::FileWrite(whole, module);
    // The control: an uncut copy passes, so the refusals below come from the cutting and not from
    // the copying.
    EXPECT_TRUE(ModuleFileIsComplete(whole.c_str()));

    // The lengths cover an empty file, one byte less than a 64-byte ELF64 header, two cuts at
    // multiples of 4096 bytes, and a file that lacks just the last loaded byte.
    for (const std::size_t cut :
         {std::size_t{0}, std::size_t{63}, std::size_t{4096}, std::size_t{20480}, loadEnd - 1}) {
        const fs::path path = dir.Path() / ("cut-" + std::to_string(cut) + ".so");
        testing::FileWrite(path, std::string_view(module).substr(0, cut));
        EXPECT_FALSE(ModuleFileIsComplete(path.c_str())) << cut << " bytes";
        // In a child: a loader that maps the cut file dies of SIGBUS.
        const std::u16string text = path.u16string();
        // The child exits with 0 when the load is refused and with 1 when a handle comes back;
        // death by a signal matches neither. _Exit ends the child without running the exit
        // handlers and static destructors inherited from the parent.
        EXPECT_EXIT(std::_Exit(ModuleLoad(text) == nullptr ? 0 : 1), ::testing::ExitedWithCode(0),
                    "")
            << cut << " bytes";
    }
    // Together with the loadEnd - 1 cut above, this fixes the limit to the byte: what follows the
    // last loaded byte may be missing.
    const fs::path atEnd = dir.Path() / "load-end.so";
    testing::FileWrite(atEnd, std::string_view(module).substr(0, loadEnd));
    EXPECT_TRUE(ModuleFileIsComplete(atEnd.c_str())) << "section headers are not mapped";
}

TEST(ModuleFileTest, OnlyARegularFileIsAModule) {
    testing::TempDir dir;
    const fs::path fifo = dir.Path() / "fifo.so";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path text = dir.Path() / "text.so";
    // A linker script, which a linker accepts under a .so name but which has no ELF header.
    testing::FileWrite(text, "INPUT(libc.so.6)\n");
    const fs::path link = dir.Path() / "link.so";
    fs::create_symlink(QVCG_SCRIPTED_MODULE_PATH, link);

    EXPECT_FALSE(ModuleFileIsComplete(fifo.c_str())); // not opened, so it cannot block
    EXPECT_FALSE(ModuleFileIsComplete("/dev/zero"));
    EXPECT_FALSE(ModuleFileIsComplete(dir.Path().c_str()));
    EXPECT_FALSE(ModuleFileIsComplete((dir.Path() / "absent.so").c_str()));
    EXPECT_FALSE(ModuleFileIsComplete(text.c_str()));
    EXPECT_TRUE(ModuleFileIsComplete(link.c_str())) << "a link to a module is the module";
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a load
    // that got as far as opening it would hang the test.
    EXPECT_EQ(ModuleLoad(fifo.u16string()), nullptr);
}

// The host's load says why it failed: the loader's words for a missing file, the check's
// for a cut one; a bare name is left to the loader's search.
TEST(ModuleFileTest, HostLoadExplainsItsRefusals) {
    testing::TempDir dir;
    const std::string absent = (dir.Path() / "absent.so").string();
    std::string why;
    EXPECT_EQ(ModuleLoadExplained(absent, why), nullptr);
    EXPECT_NE(why.find(absent), std::string::npos) << why;

    const fs::path cut = dir.Path() / "cut.so";
    testing::FileWrite(cut, std::string_view(FileRead(QVCG_SCRIPTED_MODULE_PATH)).substr(0, 4096));
    // Emptied before the next call so that the comparison sees that call's message and not the one
    // for the absent file.
    why.clear();
    EXPECT_EQ(ModuleLoadExplained(cut.string(), why), nullptr);
    EXPECT_EQ(why, kIncompleteModule);

    why.clear();
    ModuleHandle module = ModuleLoadExplained(QVCG_SCRIPTED_MODULE_PATH, why);
    // Fatal on failure, since the handle is used for the symbol lookup and the unload that follow.
    ASSERT_NE(module, nullptr) << why;
    EXPECT_NE(ModuleEntryFind(module, "ObjectNew"), nullptr);
    ModuleUnload(module);
    module = ModuleLoadExplained("libm.so.6", why);
    EXPECT_NE(module, nullptr) << "a bare name is searched for: " << why;
    ModuleUnload(module);
}

TEST(ModuleFileTest, BareNameIsNotSearchedFor) {
    // The system loader would search its library path for a name without a separator.
    EXPECT_EQ(ModuleLoad(u"libc.so.6"), nullptr);
    // The same name loads through ModuleLoadExplained in the test above, so the null result here
    // reflects ModuleLoad's own rule and not a missing library.
    EXPECT_EQ(ModuleLoad(u"libm.so.6"), nullptr);
}

struct AbsoluteRow {
    std::u16string_view path;
    bool absolute;
};

TEST(ModulePathTest, AbsoluteMeansFromTheRoot) {
    // Either slash at the very start makes a path absolute. A drive letter does not count on this
    // platform, and a leading space is not skipped.
    const AbsoluteRow rows[] = {
        {u"\\opt\\qvcpu\\", true},
        {u"/opt/qvcpu/", true},
        {u"\\", true},
        {u"", false},
        {u"opt\\qvcpu\\", false},
        {u".\\", false},
        {u"..\\qvcpu\\", false},
        {u"C:\\x\\", false},
        {u" \\opt\\", false},
    };
    for (const AbsoluteRow& row : rows) {
        // Narrowing char16_t to char for the message keeps the text intact because the rows hold
        // ASCII.
        EXPECT_EQ(ModulePathIsAbsolute(row.path), row.absolute)
            << std::string(row.path.begin(), row.path.end());
    }
}

} // namespace
} // namespace qvcpu::platform
