// frame/exports_test.cpp - the exported frame as a host sees it: the symbol table, the
// factories, the base answers of the plain kind, request dispatch, radix conversion, the
// CPU data exchange and the separation of objects. The symbol table case reads the ELF
// dynamic symbols and is built on Linux only; tests/windows reads the DLL's export table.
#include "frame/host_support.h"

#include <qvcpu/convert_request.h>
#include <qvcpu/exports.h>
#include <qvcpu/result_codes.h>

#if !defined(_WIN32)
#include <elf.h>
#endif

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qvcpu::testing {
namespace {

#if !defined(_WIN32)
// ---------------------------------------------------------------------------------------
// Dynamic symbol table

// Names of the defined symbols with default visibility in the library's .dynsym.
template <class Ehdr, class Shdr, class Sym>
std::set<std::string> DynamicDefinitions(const std::vector<char>& file, std::string& error) {
    std::set<std::string> names;
    if (file.size() < sizeof(Ehdr)) {
        error = "file too short";
        return names;
    }
    Ehdr header;
    std::memcpy(&header, file.data(), sizeof(header));
    if (header.e_shoff == 0 || header.e_shoff + header.e_shnum * sizeof(Shdr) > file.size()) {
        error = "no section headers";
        return names;
    }
    std::vector<Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file.data() + header.e_shoff, header.e_shnum * sizeof(Shdr));
    bool found = false;
    for (const Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM) {
            continue;
        }
        found = true;
        const Shdr& strings = sections.at(section.sh_link);
        const std::size_t count = section.sh_size / sizeof(Sym);
        for (std::size_t i = 1; i < count; ++i) {
            Sym symbol;
            std::memcpy(&symbol, file.data() + section.sh_offset + i * sizeof(Sym), sizeof(Sym));
            const unsigned bind = symbol.st_info >> 4;
            if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (symbol.st_other & 0x3) != STV_DEFAULT) {
                continue;
            }
            names.insert(std::string(file.data() + strings.sh_offset + symbol.st_name));
        }
    }
    if (!found) {
        error = "no .dynsym section";
    }
    return names;
}

TEST(SymbolTable, ExportsExactlyTheTwentyThreeFunctions) {
    std::ifstream in(QVCPU_PLUGIN_PATH, std::ios::binary);
    ASSERT_TRUE(in) << QVCPU_PLUGIN_PATH;
    const std::vector<char> file{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
    ASSERT_GT(file.size(), std::size_t{EI_NIDENT});
    ASSERT_EQ(std::memcmp(file.data(), ELFMAG, SELFMAG), 0);
    std::string error;
    const std::set<std::string> defined =
        file[EI_CLASS] == ELFCLASS64
            ? DynamicDefinitions<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, error)
            : DynamicDefinitions<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, error);
    ASSERT_TRUE(error.empty()) << error;

    const std::set<std::string> expected(std::begin(kExportNames), std::end(kExportNames));
    ASSERT_EQ(expected.size(), 23u);
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    std::set_difference(expected.begin(), expected.end(), defined.begin(), defined.end(),
                        std::back_inserter(missing));
    std::set_difference(defined.begin(), defined.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    for (const std::string& name : missing) {
        ADD_FAILURE() << "missing export: " << name;
    }
    for (const std::string& name : extra) {
        ADD_FAILURE() << "extra export: " << name;
    }
}
#endif // !_WIN32

// ---------------------------------------------------------------------------------------
// Factories and DeleteCPU

TEST(Factories, EachKindMakesDistinctObjectsAndDeleteIgnoresNull) {
    PluginHost& host = Plugin();
    ASSERT_TRUE(host.ok()) << host.error();
    host.DeleteCPU(nullptr);
    for (const Kind kind : {Kind::H, Kind::HVP, Kind::HVQ}) {
        SCOPED_TRACE(KindName(kind));
        CpuObject a(kind);
        CpuObject b(kind);
        ASSERT_TRUE(a && b);
        EXPECT_NE(a.get(), b.get());
        host.DeleteCPU(nullptr);
        // The objects are still live and answer after a DeleteCPU of null.
        EXPECT_EQ(host.DevicePointTableSizeGet(a.get()), 232u);
        std::int32_t value = 0;
        EXPECT_EQ(host.RadixConvert(b.get(), CString(u"12").Detach(), 10, &value), kOk);
        EXPECT_EQ(value, 12);
    }
}

// ---------------------------------------------------------------------------------------
// Base answers of the plain family kind

// A check record filled with values the call must not change.
struct CheckRecordState {
    std::u16string text = u"D100";
    std::int32_t count = 7;
    std::uint32_t extended = 0;
    std::u16string name = u"keep";
    std::uint32_t number = kSentinelWord;
    std::uint32_t size = kSentinelWord;
    std::uint32_t radix = kSentinelWord;

    void Fill(DeviceCheckRecord& r) const {
        r.text = text;
        r.count = count;
        r.extended = extended;
        r.name = name;
        r.number = number;
        r.size = size;
        r.radix = radix;
    }
    void ExpectUnchanged(const DeviceCheckRecord& r) const {
        EXPECT_EQ(r.text.View(), text);
        EXPECT_EQ(r.count, count);
        EXPECT_EQ(r.extended, extended);
        EXPECT_EQ(r.name.View(), name);
        EXPECT_EQ(r.number, number);
        EXPECT_EQ(r.size, size);
        EXPECT_EQ(r.radix, radix);
    }
};

TEST(PlainKind, AnswersEveryOperationWithItsBaseBehaviour) {
    PluginHost& host = Plugin();
    CpuObject cpu(Kind::H);
    ASSERT_TRUE(cpu);

    struct Row {
        const char* operation;
        std::uint32_t (*call)(PluginHost&, QVCPU_OBJECT, DeviceCheckRecord*);
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"DeviceCheckConvert",
         [](PluginHost& h, QVCPU_OBJECT c, DeviceCheckRecord* r) {
             return h.DeviceCheckConvert(c, r);
         },
         kNotSupported},
        {"DeviceCheckConvertEX",
         [](PluginHost& h, QVCPU_OBJECT c, DeviceCheckRecord* r) {
             return h.DeviceCheckConvertEX(c, r);
         },
         kNotSupported},
        {"DeviceCheckConvertNoRangeCheck",
         [](PluginHost& h, QVCPU_OBJECT c, DeviceCheckRecord* r) {
             return h.DeviceCheckConvertNoRangeCheck(c, r);
         },
         kOk},
        {"DeviceCheckConvertNoRangeCheckEX",
         [](PluginHost& h, QVCPU_OBJECT c, DeviceCheckRecord* r) {
             return h.DeviceCheckConvertNoRangeCheckEX(c, r);
         },
         kOk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        for (const std::uint32_t extended : {0u, 1u}) {
            CheckRecordState state;
            state.extended = extended;
            DeviceCheckRecord record;
            state.Fill(record);
            EXPECT_EQ(row.call(host, cpu.get(), &record), row.expected);
            state.ExpectUnchanged(record);
        }
    }

    std::array<std::uint32_t, 4> values{kSentinelWord, kSentinelWord, kSentinelWord, kSentinelWord};
    EXPECT_EQ(host.DeviceSequenceConvert(cpu.get(), 1, &values[0], &values[1], &values[2],
                                         &values[3], 6, 7),
              kNotSupported);
    EXPECT_EQ(values, (std::array<std::uint32_t, 4>{kSentinelWord, kSentinelWord, kSentinelWord,
                                                    kSentinelWord}));

    const CString text(u"D100");
    Devcode record = Sentinel<Devcode>();
    EXPECT_EQ(host.DeviceSizeCheckConvert(cpu.get(), &text, &record), kNotSupported);
    EXPECT_TRUE(SameBytes(record, Sentinel<Devcode>()));

    EXPECT_EQ(host.GetNopCodeData(cpu.get()), 0u);
    EXPECT_EQ(host.DevicePointTableSizeGet(cpu.get()), 232u);
}

TEST(PlainKind, DeviceCheckTableMakeHasNoEffectInAnyKind) {
    PluginHost& host = Plugin();
    // One kept entry: length 4, code 0x3300, one body word.
    alignas(4) std::uint16_t table[2 + 4] = {4, 0, 4, 0, 0x3300, 0xBEEF};
    for (const Kind kind : {Kind::H, Kind::HVP, Kind::HVQ}) {
        SCOPED_TRACE(KindName(kind));
        CpuObject cpu(kind);
        ASSERT_TRUE(cpu);
        // Before any table and after one: the words are never read, nothing changes.
        host.DeviceCheckTableMake(cpu.get(), 0xDEAD0001, 0xDEAD0002, 0xDEAD0003, 0xDEAD0004);
        EXPECT_EQ(host.DevicePointTableSizeGet(cpu.get()), 232u);
        std::uint16_t* address = reinterpret_cast<std::uint16_t*>(0x1);
        EXPECT_EQ(host.DevicePointTableAddressGet(cpu.get(), &address), 0u);
        EXPECT_EQ(address, nullptr);

        host.DeviceCheckTableMake2(cpu.get(), reinterpret_cast<DeviceCheckTable*>(table), 0x1011);
        ASSERT_EQ(host.DevicePointTableSizeGet(cpu.get()), 12u);
        std::uint16_t* before = nullptr;
        host.DevicePointTableAddressGet(cpu.get(), &before);
        host.DeviceCheckTableMake(cpu.get(), 0, 0, 0, 0);
        std::uint16_t* after = nullptr;
        host.DevicePointTableAddressGet(cpu.get(), &after);
        EXPECT_EQ(host.DevicePointTableSizeGet(cpu.get()), 12u);
        EXPECT_EQ(before, after);
        ASSERT_NE(after, nullptr);
        const std::uint16_t expected[] = {4, 0, 0x3300, 0xBEEF, 0xFFFF, 0xFFFF};
        EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), after));
    }
}

// ---------------------------------------------------------------------------------------
// Request dispatch

// The six argument words of a request and the outputs they point at, all sentinel-filled.
struct RequestOutputs {
    CString text{u"D100"};
    Edevcode record = Sentinel<Edevcode>();
    std::int32_t count = 1;
    std::uint32_t size = kSentinelWord;
    std::uint32_t number = kSentinelWord;
    void* words[6] = {};

    RequestOutputs() {
        // Word 0 is never read: an address that faults if it were.
        words[0] = reinterpret_cast<void*>(std::uintptr_t{0x8});
        words[1] = &text;
        words[2] = &record;
        words[3] = &count;
        words[4] = &size;
        words[5] = &number;
    }
    bool Untouched() const {
        return text == u"D100" && SameBytes(record, Sentinel<Edevcode>()) && count == 1 &&
               size == kSentinelWord && number == kSentinelWord;
    }
};

struct DispatchRow {
    Kind kind;
    bool ex; // DeviceConvertEX rather than DeviceConvert
    std::uint32_t requestKind;
    std::uint32_t expected;
};

std::ostream& operator<<(std::ostream& os, const DispatchRow& row) {
    return os << KindName(row.kind) << (row.ex ? " DeviceConvertEX" : " DeviceConvert") << " kind "
              << row.requestKind << " -> " << Hex(row.expected);
}

TEST(Dispatch, KindsThatConvertNothingWriteNothing) {
    PluginHost& host = Plugin();
    const DispatchRow rows[] = {
        // Kinds outside the table: 0 and no output, in every kind.
        {Kind::H, false, 2, kOk},
        {Kind::H, false, 4, kOk},
        {Kind::H, false, 12, kOk},
        {Kind::H, false, 0xFFFFFFFF, kOk},
        {Kind::H, true, 1, kOk},
        {Kind::H, true, 3, kOk},
        {Kind::H, true, 11, kOk},
        {Kind::HVP, false, 2, kOk},
        {Kind::HVP, false, 4, kOk},
        {Kind::HVP, false, 12, kOk},
        {Kind::HVP, true, 1, kOk},
        {Kind::HVP, true, 3, kOk},
        {Kind::HVP, true, 11, kOk},
        // The plain kind converts no text: 0x1800001 for the checked forms, 0 for the
        // NoRangeCheck forms, and no output in either case.
        {Kind::H, false, 0, kNotSupported},
        {Kind::H, false, 1, kNotSupported},
        {Kind::H, false, 10, kOk},
        {Kind::H, false, 11, kOk},
        {Kind::H, true, 0, kNotSupported},
        {Kind::H, true, 10, kOk},
    };
    for (const DispatchRow& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row));
        CpuObject cpu(row.kind);
        ASSERT_TRUE(cpu);
        RequestOutputs out;
        DeviceConvertRequest request{row.requestKind, out.words};
        const std::uint32_t code = row.ex ? host.DeviceConvertEX(cpu.get(), &request)
                                          : host.DeviceConvert(cpu.get(), &request);
        EXPECT_EQ(code, row.expected) << Hex(code);
        EXPECT_TRUE(out.Untouched());
    }
}

// Each public form, sent with the words its helper fills through the export it names,
// reaches its own conversion: the plain kind tells range-checked forms from the others, a
// bit device off a 16-point boundary tells EX and detail forms from the plain ones, and a
// bit of a word tells detail forms from the rest.
struct FormRow {
    ConvertForm form;
    std::uint32_t plainKind;   // the plain kind's answer to D100
    std::uint32_t offBoundary; // HVP, M1
    std::uint32_t bitOfWord;   // HVP, D100.F
};

TEST(Dispatch, EachFormReachesTheConversionItNames) {
    PluginHost& host = Plugin();
    const FormRow rows[] = {
        {kDeviceCodeConvert, kNotSupported, kNumberOutOfRange, kDeviceTextRefused},
        {kDeviceCodeDetailConvert, kNotSupported, kOk, kOk},
        {kDeviceCodeConvertNoRangeCheck, kOk, kNumberOutOfRange, kDeviceTextRefused},
        {kDeviceCodeDetailConvertNoRangeCheck, kOk, kOk, kOk},
        {kDeviceCodeConvertEX, kNotSupported, kOk, kDeviceTextRefused},
        {kDeviceCodeConvertNoRangeCheckEX, kOk, kOk, kDeviceTextRefused},
    };
    ASSERT_EQ(std::size(rows), kConvertForms.size());
    CpuObject plain(Kind::H);
    CpuObject hvp(Kind::HVP);
    ASSERT_TRUE(plain && hvp);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const FormRow& row = rows[i];
        SCOPED_TRACE(ConvertFormName(row.form));
        EXPECT_EQ(row.form, kConvertForms[i]);
        const auto send = [&](QVCPU_OBJECT cpu, std::u16string_view designation) {
            CString text{std::u16string(designation)};
            Edevcode record = Sentinel<Edevcode>();
            std::int32_t count = 1;
            std::uint32_t size = kSentinelWord;
            std::uint32_t number = kSentinelWord;
            RequestWords words;
            DeviceConvertRequest request =
                TextRequest(words, row.form, &text, &record, &count, &size, &number);
            return SendConvert(host, cpu, row.form, &request);
        };
        EXPECT_EQ(send(plain.get(), u"D100"), row.plainKind);
        EXPECT_EQ(send(hvp.get(), u"M1"), row.offBoundary);
        EXPECT_EQ(send(hvp.get(), u"D100.F"), row.bitOfWord);
    }
}

TEST(Dispatch, KindThreeTakesWordTwoAsTheRecordAndWordOneAsTheText) {
    PluginHost& host = Plugin();
    CpuObject plain(Kind::H);
    ASSERT_TRUE(plain);
    {
        // Word 2 null: the null record is refused; the text in word 1 is left alone.
        RequestOutputs out;
        out.words[2] = nullptr;
        DeviceConvertRequest request{3, out.words};
        EXPECT_EQ(host.DeviceConvert(plain.get(), &request), kDeviceTextRefused);
        EXPECT_EQ(out.text, u"D100");
    }
    {
        // Word 1 null: there is no text to write into, so the request is refused.
        RequestOutputs out;
        out.words[1] = nullptr;
        DeviceConvertRequest request{3, out.words};
        EXPECT_EQ(host.DeviceConvert(plain.get(), &request), kDeviceTextRefused);
        EXPECT_TRUE(SameBytes(out.record, Sentinel<Edevcode>()));
    }
    {
        // Both words given: the plain kind has no generator to format with.
        RequestOutputs out;
        DeviceConvertRequest request{3, out.words};
        EXPECT_EQ(host.DeviceConvert(plain.get(), &request), kNoCodeGenerator);
        EXPECT_EQ(out.text, u"D100");
    }
    // The HVP kind formats the record of word 2 into the text of word 1.
    CpuObject hvp(Kind::HVP);
    ASSERT_TRUE(hvp);
    RequestOutputs out;
    out.record = Rec(0x20, 0, 100);
    out.text = u"old";
    DeviceConvertRequest request{3, out.words};
    EXPECT_EQ(host.DeviceConvert(hvp.get(), &request), kOk);
    EXPECT_EQ(out.text, u"D100");
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(out.size, kSentinelWord);
    EXPECT_EQ(out.number, kSentinelWord);
}

// ---------------------------------------------------------------------------------------
// Radix conversion

struct RadixRow {
    std::u16string_view text;
    std::int32_t radix;
    std::uint32_t code;
    std::int32_t value; // expected value on 0; otherwise the value stays the sentinel
};

std::ostream& operator<<(std::ostream& os, const RadixRow& row) {
    return os << '"' << Printable(row.text) << "\" radix " << row.radix << " -> " << Hex(row.code)
              << " value " << row.value;
}

constexpr std::int32_t kUnwritten = static_cast<std::int32_t>(0x5A5A5A5A);

const RadixRow kRadixRows[] = {
    {u"", 10, kDeviceTextRefused, kUnwritten},
    {u"", 16, kDeviceTextRefused, kUnwritten},
    {u"A1", 10, kDeviceTextRefused, kUnwritten},
    {u"1A", 10, kNumberOutOfRange, kUnwritten},
    {u"1A", 16, kOk, 26},
    {u"1a", 16, kOk, 26},
    {u"-1", 10, kDeviceTextRefused, kUnwritten},
    {u"-1", 16, kDeviceTextRefused, kUnwritten},
    {u"+1", 10, kDeviceTextRefused, kUnwritten},
    {u" 1", 10, kDeviceTextRefused, kUnwritten},
    {u" 1", 16, kDeviceTextRefused, kUnwritten},
    {u"12 ", 10, kNumberOutOfRange, kUnwritten},
    {u"12\t", 16, kNumberOutOfRange, kUnwritten},
    {u"0x10", 16, kNumberOutOfRange, kUnwritten},
    {u"G", 16, kDeviceTextRefused, kUnwritten},
    // Values above the signed 32-bit range are clamped.
    {u"FFFFFFFF", 16, kOk, 2147483647},
    {u"80000000", 16, kOk, 2147483647},
    {u"7FFFFFFF", 16, kOk, 2147483647},
    {u"7FFFFFFE", 16, kOk, 2147483646},
    {u"99999999999", 10, kOk, 2147483647},
    {u"2147483648", 10, kOk, 2147483647},
    {u"2147483647", 10, kOk, 2147483647},
    {u"2147483646", 10, kOk, 2147483646},
    {u"FFFFFFFFFFFFFFFFFFFFFFFF", 16, kOk, 2147483647},
    {u"0", 10, kOk, 0},
    {u"007", 10, kOk, 7},
    // Radix 8 is checked with the hexadecimal class; the conversion stops at its first
    // non-octal digit.
    {u"17", 8, kOk, 15},
    {u"19", 8, kOk, 1},
    {u"8", 8, kOk, 0},
    {u"7A", 8, kOk, 7},
    {u"12", 2, kOk, 1},
    {u"101", 2, kOk, 5},
    {u"1F", 36, kOk, 51},
    {u"Z", 36, kDeviceTextRefused, kUnwritten},
    // Radix 0 takes a leading 0 as octal, otherwise decimal.
    {u"10", 0, kOk, 10},
    {u"010", 0, kOk, 8},
    {u"1F", 0, kOk, 1},
    // A radix the conversion has no base for is refused whatever the text.
    {u"10", 1, kDeviceTextRefused, kUnwritten},
    {u"10", -1, kDeviceTextRefused, kUnwritten},
    {u"10", 37, kDeviceTextRefused, kUnwritten},
    {u"10", 0x7FFFFFFF, kDeviceTextRefused, kUnwritten},
    {u"1G", 1, kDeviceTextRefused, kUnwritten},
    {u"", 37, kDeviceTextRefused, kUnwritten},
    // Digits beyond basic Latin are not digits here.
    {u"\uFF11", 10, kDeviceTextRefused, kUnwritten},
    {u"1\u0661", 10, kNumberOutOfRange, kUnwritten},
};

TEST(RadixConvert, TableGivesTheSameAnswerInEveryKind) {
    PluginHost& host = Plugin();
    for (const Kind kind : {Kind::H, Kind::HVP, Kind::HVQ}) {
        CpuObject cpu(kind);
        ASSERT_TRUE(cpu);
        for (const RadixRow& row : kRadixRows) {
            SCOPED_TRACE(std::string(KindName(kind)) + ": " + ::testing::PrintToString(row));
            std::int32_t value = kUnwritten;
            const std::uint32_t code =
                host.RadixConvert(cpu.get(), CString(row.text).Detach(), row.radix, &value);
            EXPECT_EQ(code, row.code) << Hex(code);
            EXPECT_EQ(value, row.value);
        }
    }
}

// ---------------------------------------------------------------------------------------
// CPU data exchange

// The answers a host expects, written out: key, first byte, and the bytes themselves.
struct CpuDataRow {
    std::uint32_t key;
    std::size_t offset;
    std::string_view bytes;
};
const CpuDataRow kCpuDataRows[] = {
    {0x00000100, 0, std::string_view("QVCPU_MOTION_HVP", 16)},
    {0x00000200, 16, std::string_view("VER01.00.00", 11)},
    {0x00000300, 8, std::string_view("CPUH,HVP,HVQ\0", 13)},
};

TEST(SetCpuData, EachKeyWritesOnlyItsAnswerBytes) {
    PluginHost& host = Plugin();
    for (const Kind kind : {Kind::H, Kind::HVP}) {
        CpuObject cpu(kind);
        ASSERT_TRUE(cpu);
        for (const CpuDataRow& row : kCpuDataRows) {
            SCOPED_TRACE(std::string(KindName(kind)) + " key " + Hex(row.key));
            // Two fills, so that an answer byte equal to one fill is still seen as written.
            for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
                CpuDataRecord record;
                std::memset(record.bytes, fill, sizeof(record.bytes));
                EXPECT_EQ(host.SetCpuData(cpu.get(), row.key, &record), kOk);
                for (std::size_t i = 0; i < 32; ++i) {
                    const bool inAnswer = i >= row.offset && i < row.offset + row.bytes.size();
                    const auto expected =
                        inAnswer ? static_cast<std::uint8_t>(row.bytes[i - row.offset]) : fill;
                    EXPECT_EQ(record.bytes[i], expected) << "byte " << i;
                }
            }
        }
    }
}

TEST(SetCpuData, UnknownKeyWritesNothingAndAnswersZero) {
    PluginHost& host = Plugin();
    CpuObject cpu(Kind::H);
    ASSERT_TRUE(cpu);
    for (const std::uint32_t key : {0u, 1u, 0xFFu, 0x101u, 0x1FFu, 0x10100u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("key " + Hex(key));
        const CpuDataRecord before = Sentinel<CpuDataRecord>();
        CpuDataRecord record = before;
        EXPECT_EQ(host.SetCpuData(cpu.get(), key, &record), kOk);
        EXPECT_TRUE(SameBytes(record, before));
    }
}

// ---------------------------------------------------------------------------------------
// Separate state

TEST(Objects, TwoObjectsOfOneFactoryKeepSeparateState) {
    PluginHost& host = Plugin();
    for (const Kind kind : {Kind::H, Kind::HVP}) {
        SCOPED_TRACE(KindName(kind));
        CpuObject a(kind);
        CpuObject b(kind);
        ASSERT_TRUE(a && b);
        alignas(4) std::uint16_t table[2 + 4] = {4, 0, 4, 0, 0x0307, 0x1234};
        host.DeviceCheckTableMake2(a.get(), reinterpret_cast<DeviceCheckTable*>(table), 0x1011);
        const std::uint32_t words[3] = {0x11111111, 0x2000, 0x30};
        host.WorkDeviceTableMake(a.get(), words, sizeof(words));

        EXPECT_EQ(host.DevicePointTableSizeGet(a.get()), 12u);
        EXPECT_EQ(host.DevicePointTableSizeGet(b.get()), 232u);
        std::uint16_t* address = reinterpret_cast<std::uint16_t*>(0x1);
        host.DevicePointTableAddressGet(b.get(), &address);
        EXPECT_EQ(address, nullptr);
        std::uint32_t read[3] = {1, 1, 1};
        EXPECT_EQ(host.WorkDeviceTableRead(b.get(), 0, 3, read), 0u);
        EXPECT_EQ(read[0] | read[1] | read[2], 0u);
        EXPECT_EQ(host.WorkDeviceTableRead(a.get(), 0, 3, read), 0u);
        EXPECT_TRUE(std::equal(std::begin(words), std::end(words), read));
    }
    // Reopening one HVP object's generator for an unserved type leaves the other's alone.
    CpuObject a(Kind::HVP);
    CpuObject b(Kind::HVP);
    ASSERT_TRUE(a && b);
    host.DeviceCheckTableMake2(a.get(), nullptr, 0x2011);
    const CString text(u"D100");
    Devcode record{};
    EXPECT_EQ(host.DeviceSizeCheckConvert(a.get(), &text, &record), kNumberOutOfRange);
    EXPECT_EQ(host.DeviceSizeCheckConvert(b.get(), &text, &record), kOk);
    EXPECT_EQ(std::uint32_t{record.Number}, 100u); // a copy: the field is packed
}

} // namespace
} // namespace qvcpu::testing
