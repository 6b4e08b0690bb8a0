// tests/codegen/reference_module_test.cpp - the reference module, reached through the gate.
//
// The module is installed as all three generators in a temporary installation and opened
// for a PK type; every answer below comes from the loaded module.
#include "../support/records.h"
#include "codegen/code_generator_w.h"
#include "codegen_test_support.h"
#include "platform/dynamic_module.h"
#include "platform/task_memory.h"
#include "reference_library.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvcpu {
namespace {

using testing::Describe;
using testing::Rec;
using testing::SameBytes;

constexpr std::uint32_t kPkType = 0x1011;
constexpr std::uint32_t kNoRangeCheck = 0x47; // what the conversions of the CPU kind pass
constexpr std::uint32_t kRangeCheck = 0x06;

class ReferenceModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(gate->Open(kPkType, nullptr, 0), kOk); }

    testing::ScopedInstallation installation{QVCG_REFERENCE_MODULE_PATH};
    std::optional<QVCodeGeneratorW> gate{std::in_place};
};

// Designation, record the module answers, kind, detail, range flag, first range value.
struct DeviceRow {
    const char16_t* text;
    Edevcode record;
    std::uint16_t kind;
    std::uint16_t detail;
    std::uint16_t flag;
    std::int64_t points;
};

void PrintTo(const DeviceRow& row, std::ostream* os) {
    for (const char16_t* c = row.text; *c != u'\0'; ++c) {
        *os << static_cast<char>(*c);
    }
}

class ReferenceDeviceTest : public ReferenceModuleTest,
                            public ::testing::WithParamInterface<DeviceRow> {};

TEST_P(ReferenceDeviceTest, ConvertsQueriesAndFormatsBack) {
    const DeviceRow& row = GetParam();
    char16_t text[100] = {};
    std::char_traits<char16_t>::copy(text, row.text, std::char_traits<char16_t>::length(row.text));
    Edevcode record{};
    ASSERT_EQ(gate->ChangeTextToEdevcode(text, kNoRangeCheck, &record), kOk);
    EXPECT_TRUE(SameBytes(record, row.record))
        << Describe(record) << ", expected " << Describe(row.record);

    std::uint16_t kind = 0, detail = 0;
    ASSERT_EQ(gate->CheckEDeviceKind(&record, &kind), kOk);
    EXPECT_EQ(kind, row.kind);
    ASSERT_EQ(gate->CheckEDeviceKindDetail(&record, &kind, &detail), kOk);
    EXPECT_EQ(kind, row.kind);
    EXPECT_EQ(detail, row.detail);
    // The check conversions ask about a record that carries only the device code.
    Edevcode codeOnly{};
    codeOnly.DeviceCode = record.DeviceCode;
    detail = 0;
    ASSERT_EQ(gate->CheckEDeviceKindDetail(&codeOnly, &kind, &detail), kOk);
    EXPECT_EQ(detail, row.detail);

    std::uint16_t flag = 9;
    ASSERT_EQ(gate->CheckEDeviceRange(&record, &flag), kOk);
    EXPECT_EQ(flag, row.flag);
    std::int64_t first = 0, second = 5;
    ASSERT_EQ(gate->ReadEDeviceRange(&record, &first, &second), kOk);
    EXPECT_EQ(first, row.points);
    EXPECT_EQ(second, 0);

    char16_t back[128] = {};
    ASSERT_EQ(gate->ChangeEdevToTextcode(&record, 7, back), kOk);
    EXPECT_EQ(std::u16string(back), std::u16string(row.text));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Devices, ReferenceDeviceTest,
    ::testing::Values(
        //        text              record                                  kind detail flag points
        DeviceRow{u"D100",          Rec(0x20, 0, 100, 0),                   2,   2,     0,   0x1C700},
        DeviceRow{u"X1F",           Rec(0x10, 0, 0x1F, 0),                  1,   6,     0,   0x3000},
        DeviceRow{u"K4M0",          Rec(0x01, 0, 0, 0, 0x0010, 0x00C0),     2,   2,     0,   0x20000},
        DeviceRow{u"K8M0",          Rec(0x01, 0, 0, 0, 0x0010, 0x01C0),     7,   2,     0,   0x20000},
        DeviceRow{u"D100.F",        Rec(0x20, 0, 100, 0, 0x0004, 0x000F),   1,   2,     0,   0x1C700},
        DeviceRow{u"U3E0\\G10",     Rec(0x23, 0xD0, 10, 0x3E0),             2,   2,     0,   0x10000000},
        // U0 lies in range 2 of U, where HG has one point but no range: out of range, as the
        // range-checking parser finds it.
        DeviceRow{u"U0\\HG0",       Rec(0x2E, 0xD0, 0, 0),                  2,   2,     1,   1},
        DeviceRow{u"ZR0",           Rec(0x22, 0, 0, 0),                     2,   2,     0,   0x7FFFFFFF},
        DeviceRow{u"ZR2147483646",  Rec(0x22, 0, 0xFFFE, 0x7FFF),           2,   2,     0,   0x7FFFFFFF},
        DeviceRow{u"ZR65636",       Rec(0x22, 0, 100, 1),                   2,   2,     0,   0x7FFFFFFF},
        DeviceRow{u"J1\\W100",      Rec(0x30, 0xD1, 0x100, 1),              2,   6,     0,   0x20000},
        DeviceRow{u"J239\\SB7FFF",  Rec(0x15, 0xD1, 0x7FFF, 239),           1,   6,     0,   0x8000},
        DeviceRow{u"J2\\SW10",      Rec(0x31, 0xD1, 0x10, 2),               2,   6,     0,   0x8000},
        DeviceRow{u"J3\\X10",       Rec(0x10, 0xD1, 0x10, 3),               1,   6,     0,   0x4000}));
// clang-format on

TEST_F(ReferenceModuleTest, RangeCheckFollowsOptionBitZero) {
    char16_t text[100] = u"D116480"; // one past the last D
    Edevcode record{};
    EXPECT_EQ(gate->ChangeTextToEdevcode(text, kRangeCheck, &record), kLibraryNumberFault);
    ASSERT_EQ(gate->ChangeTextToEdevcode(text, kNoRangeCheck, &record), kOk);
    std::uint16_t flag = 0;
    ASSERT_EQ(gate->CheckEDeviceRange(&record, &flag), kOk);
    EXPECT_EQ(flag, 1);
    char16_t network[100] = u"J240\\W0"; // network numbers run from 1 to 239
    EXPECT_EQ(gate->ChangeTextToEdevcode(network, kRangeCheck, &record), kLibraryNumberFault);
}

TEST_F(ReferenceModuleTest, NetworkDevicesStayBehindJAndModuleDevicesBehindU) {
    char16_t wrongAfterU[100] = u"U3E0\\W10";
    char16_t wrongAfterJ[100] = u"J1\\G10";
    Edevcode record{};
    EXPECT_EQ(gate->ChangeTextToEdevcode(wrongAfterU, kNoRangeCheck, &record), kLibraryTextFault);
    EXPECT_EQ(gate->ChangeTextToEdevcode(wrongAfterJ, kNoRangeCheck, &record), kLibraryTextFault);
}

TEST_F(ReferenceModuleTest, KindQueriesAnswerForEveryTableAndRefuseCodeZero) {
    struct Row {
        std::uint8_t code;
        std::uint16_t kind;
        std::uint16_t detail;
    };
    // G and HG are module devices, SB and SW network devices: none is in the main table.
    for (const Row row : {Row{0x23, 2, 2}, Row{0x2E, 2, 2}, Row{0x15, 1, 6}, Row{0x31, 2, 6},
                          Row{0x14, 1, 6}, Row{0x81, 2, 6}}) {
        Edevcode record{};
        record.DeviceCode = row.code;
        std::uint16_t kind = 0, detail = 0;
        ASSERT_EQ(gate->CheckEDeviceKindDetail(&record, &kind, &detail), kOk) << int{row.code};
        EXPECT_EQ(kind, row.kind) << int{row.code};
        EXPECT_EQ(detail, row.detail) << int{row.code};
    }
    Edevcode zero{};
    std::uint16_t kind = 0, detail = 0;
    EXPECT_NE(gate->CheckEDeviceKindDetail(&zero, &kind, &detail), kOk);
    EXPECT_NE(gate->CheckEDeviceKind(&zero, &kind), kOk);
    Edevcode prefixOnly{};
    prefixOnly.DeviceCode = 0xD0; // U is a prefix, not a device
    EXPECT_NE(gate->CheckEDeviceKind(&prefixOnly, &kind), kOk);

    Devcode plain{0x20, 0, 5, 0};
    std::uint32_t plainKind = 0;
    ASSERT_EQ(gate->CheckDeviceKind(&plain, &plainKind), kOk);
    EXPECT_EQ(plainKind, 2u);
    plain.DeviceCode = 0;
    EXPECT_NE(gate->CheckDeviceKind(&plain, &plainKind), kOk);
}

TEST_F(ReferenceModuleTest, PlainTextConversionRefusesModifiers) {
    char16_t text[100] = u"ZR70000";
    Devcode record{};
    ASSERT_EQ(gate->ChangeTextToDevcode(text, 7, &record), kOk);
    EXPECT_EQ(record.DeviceCode, 0x22);
    EXPECT_EQ(std::uint32_t{record.Number}, 70000u & 0xFFFF); // a copy: the field is packed
    EXPECT_EQ(std::uint32_t{record.ExtensionNumber}, 70000u >> 16);
    char16_t bit[100] = u"D1.2";
    EXPECT_NE(gate->ChangeTextToDevcode(bit, 7, &record), kOk);
}

// What the library answers when it makes the record's text, and whether the module's range
// queries gave the same.
struct RangeComparison {
    std::uint32_t formatted; // the range-checking formatter's result
    bool pointsKnown;        // the unchecked formatter's text was made and read back
    std::string mismatch;    // empty when the module answered the same
};

// CheckEDeviceRange must answer as the range-checking formatter judges the record and, where
// it writes it, as the range-checking parser judges its text; ReadEDeviceRange with the
// point count of the unchecked formatter's text read back by the parser, or 0x4080003 when
// there is none.
RangeComparison CompareRangeAnswers(QVCodeGeneratorW& gate,
                                    reference::QVCGGeneratorLibraryReference& library,
                                    const Edevcode& record) {
    RangeComparison result{};
    char16_t text[128];
    result.formatted = library.EdevToTextcode(&record, kRangeCheckOn, text);
    std::uint32_t judged = result.formatted;
    if (judged == kOk) {
        Edevcode readBack{};
        judged = library.TextToEdevcode(text, kRangeCheckOn, &readBack, nullptr, nullptr, nullptr,
                                        nullptr);
    }
    std::uint16_t flag = 9;
    const std::uint32_t range = gate.CheckEDeviceRange(&record, &flag);
    if (judged == kOk || judged == kLibraryNumberFault) {
        if (range != kOk || flag != (judged == kOk ? 0 : 1)) {
            result.mismatch = "range flag " + std::to_string(flag);
        }
    } else if (range != judged) {
        result.mismatch = "range fault " + std::to_string(range);
    }

    Edevcode parsed{};
    std::uint64_t points = 0;
    result.pointsKnown =
        library.EdevToTextcode(&record, 0, text) == kOk &&
        library.TextToEdevcode(text, 0, &parsed, nullptr, nullptr, nullptr, &points) == kOk;
    std::int64_t first = 0;
    std::int64_t second = 5;
    const std::uint32_t read = gate.ReadEDeviceRange(&record, &first, &second);
    if (result.pointsKnown) {
        if (read != kOk || first != static_cast<std::int64_t>(points) || second != 0) {
            result.mismatch +=
                " point count " + std::to_string(first) + " for " + std::to_string(points);
        }
    } else if (read != kNoRangeKnown) {
        result.mismatch += " point count where none is known";
    }
    return result;
}

// The range queries answer from the record alone, over records that combine every device
// code of the tables (and codes of none) with every ExtensionCode the look-ups tell apart,
// numbers at the edges of every range, and valid and invalid modifiers.
TEST_F(ReferenceModuleTest, RangeAnswersAreThoseOfFormattingAndReadingBack) {
    const std::initializer_list<std::uint8_t> codes = {0x21, 0x02, 0x81, 0x80, 0x14, 0x20, 0x04,
                                                       0x01, 0xD0, 0x30, 0x10, 0x11, 0x22, 0xD1,
                                                       0x2E, 0x23, 0x15, 0x31, 0x00, 0x05, 0xFF};
    const std::initializer_list<std::uint32_t> numbers = {
        0,       1,         0xF,        0xFF,       0x3E0,      0x3E4,      0xFFF,     0x1000,
        0x2FFF,  0x3000,    0x3FFF,     0x4000,     0x7FFF,     0x8000,     0xFFFF,    0x10000,
        0x176FF, 0x17700,   0x1A6FF,    0x1C6FF,    0x1C700,    0x1FFFF,    0x20000,   0x7FFFF,
        0x80000, 0xFFFFFFF, 0x10000000, 0x7FFFFFFE, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
    const std::initializer_list<std::uint32_t> extensionNumbers = {
        0, 1, 239, 240, 0xFF, 0x100, 0x3DF, 0x3E0, 0x3E3, 0x3E4, 0x7FFF, 0x8000, 0xFFFFFFFF};
    struct Modifiers {
        std::uint16_t flags;
        std::uint16_t values;
    };
    const std::initializer_list<Modifiers> modifiers = {
        {0, 0},         {0, 0x3F},      {0x04, 0xF},    {0x04, 0x10},    {0x04, 0x3F},
        {0x10, 3 << 6}, {0x10, 7 << 6}, {0x10, 8 << 6}, {0x10, 15 << 6}, {0x14, 0},
        {0x08, 0},      {0x20, 0},      {0x40, 0},      {0x8000, 0}};

    reference::QVCGGeneratorLibraryReference library;
    long inRange = 0, outOfRange = 0, otherFault = 0, points = 0, noPoints = 0, mismatches = 0;
    for (const std::uint8_t code : codes) {
        for (const std::uint8_t ext :
             {std::uint8_t{0}, code, std::uint8_t{0xD0}, std::uint8_t{0xD1}, std::uint8_t{0x22},
              std::uint8_t{0x20}, std::uint8_t{0x05}}) {
            for (const std::uint32_t number : numbers) {
                for (const std::uint32_t extNumber : extensionNumbers) {
                    for (const Modifiers m : modifiers) {
                        const Edevcode record =
                            Rec(code, ext, number, extNumber, m.flags, m.values);
                        const RangeComparison c = CompareRangeAnswers(*gate, library, record);
                        ++(c.formatted == kOk                   ? inRange
                           : c.formatted == kLibraryNumberFault ? outOfRange
                                                                : otherFault);
                        ++(c.pointsKnown ? points : noPoints);
                        if (!c.mismatch.empty() && ++mismatches <= 10) {
                            ADD_FAILURE() << c.mismatch << " for " << Describe(record);
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Every kind of answer occurs often, so none of them is compared vacuously.
    EXPECT_GT(inRange, 1000);
    EXPECT_GT(outOfRange, 1000);
    EXPECT_GT(otherFault, 1000);
    EXPECT_GT(points, 1000);
    EXPECT_GT(noPoints, 1000);
}

// The same over the records the module itself makes from designations of every form, as
// the conversions hand them back.
TEST_F(ReferenceModuleTest, RangeAnswersOfParsedDesignationsAreThoseOfReadingBack) {
    const std::initializer_list<const char16_t*> devices = {
        u"D",     u"SD",       u"SM",      u"S#",       u"#S",     u"#",     u"B",
        u"F",     u"M",        u"W",       u"X",        u"Y",      u"ZR",    u"K4M",
        u"K8X",   u"K16B",     u"U3E0\\G", u"U3E3\\HG", u"U0\\HG", u"U5\\G", u"U3E4\\G",
        u"J1\\W", u"J239\\SB", u"J0\\X",   u"J240\\SW", u"J7\\B",  u"J2\\Y"};
    const std::initializer_list<const char16_t*> numbers = {
        u"0",      u"1",       u"FFF",        u"1000",       u"2FFF",
        u"3000",   u"3FFF",    u"7FFF",       u"8000",       u"116479",
        u"116480", u"1FFFF",   u"20000",      u"4095",       u"12287",
        u"12288",  u"FFFFFFF", u"2147483646", u"2147483647", u"FFFFFFFFFFFFFFFE"};
    const std::initializer_list<const char16_t*> tails = {u"", u".F", u".3", u" "};
    reference::QVCGGeneratorLibraryReference library;
    long compared = 0, outOfRange = 0;
    for (const char16_t* device : devices) {
        for (const char16_t* number : numbers) {
            for (const char16_t* tail : tails) {
                const std::u16string designation = std::u16string(device) + number + tail;
                char16_t text[100] = {};
                designation.copy(text, designation.size());
                Edevcode record{};
                if (gate->ChangeTextToEdevcode(text, kNoRangeCheck, &record) != kOk) {
                    continue;
                }
                ++compared;
                const RangeComparison c = CompareRangeAnswers(*gate, library, record);
                outOfRange += c.formatted == kLibraryNumberFault ? 1 : 0;
                EXPECT_TRUE(c.pointsKnown) << Describe(record);
                EXPECT_EQ(c.mismatch, "") << Describe(record);
            }
        }
    }
    EXPECT_GT(compared, 500);
    EXPECT_GT(outOfRange, 100);
}

// Distinct CPU objects hold distinct gates and may use the module from different threads,
// while others create and delete their objects: every thread keeps its own answers.
TEST(ReferenceModuleThreadsTest, ObjectsOfDistinctThreadsAnswerWhileOthersComeAndGo) {
    testing::ScopedInstallation installation{QVCG_REFERENCE_MODULE_PATH};
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&wrong, t] {
            QVCodeGeneratorW gate;
            if (gate.Open(kPkType, nullptr, 0) != kOk) {
                ++wrong;
                return;
            }
            for (int round = 0; round < kRounds; ++round) {
                // Each thread its own designation, so that crossed objects would show.
                std::u16string designation =
                    u"D" + std::u16string(1, static_cast<char16_t>(u'1' + t));
                char16_t text[100] = {};
                designation.copy(text, designation.size());
                Edevcode record{};
                std::uint16_t flag = 9;
                std::int64_t first = 0, second = 5;
                if (gate.ChangeTextToEdevcode(text, kNoRangeCheck, &record) != kOk ||
                    record.Number != static_cast<std::uint32_t>(1 + t) ||
                    gate.CheckEDeviceRange(&record, &flag) != kOk || flag != 0 ||
                    gate.ReadEDeviceRange(&record, &first, &second) != kOk || first != 0x1C700) {
                    ++wrong;
                }
                if (round % 50 == t) {
                    // Another object of the same module comes and goes.
                    QVCodeGeneratorW passing;
                    if (passing.Open(kPkType, nullptr, 0) != kOk) {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// The module's entry points called directly, with the handles they hand out.
class ReferenceHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = platform::ModuleLoad(
            std::filesystem::path(QVCG_REFERENCE_MODULE_PATH).generic_u16string());
        ASSERT_NE(module, nullptr);
        objectNew = Entry<QVCG_ObjectNew>("ObjectNew");
        objectDelete = Entry<QVCG_ObjectDelete>("ObjectDelete");
        open = Entry<QVCG_Open>("Open");
        toEdevcode = Entry<QVCG_ChangeTextToEdevcode>("ChangeTextToEdevcode");
        kindOf = Entry<QVCG_CheckEDeviceKind>("CheckEDeviceKind");
    }
    void TearDown() override { platform::ModuleUnload(module); }

    template <typename Function>
    Function Entry(const char* name) {
        const platform::ModuleEntry entry = platform::ModuleEntryFind(module, name);
        EXPECT_NE(entry, nullptr) << name;
        return reinterpret_cast<Function>(entry);
    }
    // Every answer that needs a live object, for handle: 0 for each when it is alive.
    std::vector<std::uint32_t> Answers(CodeGeneratorObject handle) const {
        const char16_t text[100] = u"D100";
        Edevcode record{};
        std::uint16_t kind = 0;
        const Edevcode d100{0x20, 0, 100, 0, 0, 0, {0, 0}};
        return {open(handle, kPkType, nullptr, 0), toEdevcode(handle, text, kNoRangeCheck, &record),
                kindOf(handle, &d100, &kind)};
    }

    platform::ModuleHandle module = nullptr;
    QVCG_ObjectNew objectNew = nullptr;
    QVCG_ObjectDelete objectDelete = nullptr;
    QVCG_Open open = nullptr;
    QVCG_ChangeTextToEdevcode toEdevcode = nullptr;
    QVCG_CheckEDeviceKind kindOf = nullptr;
};

// A deleted handle, a handle never issued and 0 find no object, and deleting one of them
// changes nothing; the objects alive keep answering, and a new object never takes a
// deleted handle.
TEST_F(ReferenceHandleTest, StaleAndForeignHandlesAreRefused) {
    const std::vector<std::uint32_t> ok = {kOk, kOk, kOk};
    const std::vector<std::uint32_t> refused = {kLibraryTextFault, kLibraryTextFault,
                                                kLibraryTextFault};
    const CodeGeneratorObject kept = objectNew();
    const CodeGeneratorObject deleted = objectNew();
    ASSERT_NE(kept, 0u);
    ASSERT_NE(deleted, 0u);
    ASSERT_NE(kept, deleted);
    EXPECT_EQ(objectDelete(deleted), kOk);
    EXPECT_EQ(objectDelete(deleted), kLibraryTextFault);
    for (const CodeGeneratorObject foreign :
         {deleted, CodeGeneratorObject{0}, CodeGeneratorObject{0xDEADBEEF}, kept + 1000}) {
        EXPECT_EQ(Answers(foreign), refused) << foreign;
        EXPECT_EQ(objectDelete(foreign), kLibraryTextFault) << foreign;
    }
    EXPECT_EQ(Answers(kept), ok);
    std::vector<CodeGeneratorObject> made;
    for (int i = 0; i < 100; ++i) {
        made.push_back(objectNew());
        EXPECT_NE(made.back(), deleted);
    }
    EXPECT_EQ(Answers(deleted), refused);
    for (const CodeGeneratorObject handle : made) {
        EXPECT_EQ(objectDelete(handle), kOk);
    }
    EXPECT_EQ(objectDelete(kept), kOk);
    EXPECT_EQ(Answers(kept), refused);
}

TEST_F(ReferenceModuleTest, NopCodeComesInTaskMemory) {
    const std::uint8_t input[2] = {2, 2};
    NopRequest request{nullptr, 2, input, {0, 0, 0}};
    std::uint32_t value = 0;
    ASSERT_EQ(gate->ChangePToMcode(&request, &value), kOk);
    ASSERT_NE(request.output, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(request.output);
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                  static_cast<std::uint32_t>(bytes[3]) << 24,
              0x5D410001u);
    platform::TaskMemoryFree(request.output);

    NopRequest wrong{nullptr, 3, input, {0, 0, 0}};
    EXPECT_NE(gate->ChangePToMcode(&wrong, &value), kOk);
    EXPECT_EQ(wrong.output, nullptr);
}

TEST_F(ReferenceModuleTest, MonitorSequenceAnswerIsTheDocumentedFunction) {
    MonitorDescriptor descriptor{{10, 20, 30, 0x0F0F0F0F}};
    ASSERT_EQ(gate->ChangeEDevListToMonitorSequence(1, &descriptor, 1, 6, 7), kOk);
    EXPECT_EQ(descriptor.values[0], 11u);
    EXPECT_EQ(descriptor.values[1], 26u);
    EXPECT_EQ(descriptor.values[2], 37u);
    EXPECT_EQ(descriptor.values[3], 0xF0F0F0F0u);
    EXPECT_NE(gate->ChangeEDevListToMonitorSequence(1, &descriptor, 0, 6, 7), kOk);
}

TEST_F(ReferenceModuleTest, SecondCloseIsHarmlessAndTeardownUnmapsTheModule) {
    EXPECT_EQ(gate->Close(), kOk);
    gate.reset();
    for (const auto generator : {testing::Generator::kW, testing::Generator::kPk}) {
        const std::filesystem::path path = installation.ModulePath(generator);
        EXPECT_FALSE(testing::ModuleMapped(path)) << path.string();
    }
}

TEST(ReferenceSampleRegistryTest, NamesTheBuiltModuleForEveryGenerator) {
    testing::ScopedRegistryPath registry(QVCG_SAMPLE_REGISTRY_PATH);
    QVCodeGeneratorW gate;
    for (std::uint32_t cpuType : {0x1018u, 0x0213u, 0x1011u}) {
        EXPECT_EQ(gate.Open(cpuType, nullptr, 0), kOk) << std::hex << cpuType;
    }
}

} // namespace
} // namespace qvcpu
