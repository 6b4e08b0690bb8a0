// tests/codegen/reference_module_test.cpp - the reference module, reached through the gate.
//
// The module is installed as all three generators in a temporary installation and opened
// for a PK type; every answer below comes from the loaded module.
#include "codegen/code_generator_w.h"
#include "codegen_test_support.h"
#include "platform/task_memory.h"

#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <optional>

namespace qvcpu {
namespace {

constexpr std::uint32_t kPkType = 0x1011;
constexpr std::uint32_t kNoRangeCheck = 0x47; // what the conversions of the CPU kind pass
constexpr std::uint32_t kRangeCheck = 0x06;

class ReferenceModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(gate->Open(kPkType, nullptr, 0), kOk); }

    testing::ScopedInstallation installation{QVCG_REFERENCE_MODULE_PATH};
    std::optional<QVCodeGeneratorW> gate{std::in_place};
};

// Designation, record the module answers, kind, detail, first range value.
struct DeviceRow {
    const char16_t* text;
    Edevcode record;
    std::uint16_t kind;
    std::uint16_t detail;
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
    EXPECT_EQ(std::memcmp(&record, &row.record, sizeof record), 0)
        << "code 0x" << std::hex << int{record.DeviceCode} << " ext 0x" << int{record.ExtensionCode}
        << " number 0x" << record.Number << " extnum 0x" << record.ExtensionNumber << " flags 0x"
        << record.ModifierFlags << " values 0x" << record.ModifierValues;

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
    EXPECT_EQ(flag, 0);
    std::int64_t first = 0, second = 5;
    ASSERT_EQ(gate->ReadEDeviceRange(&record, &first, &second), kOk);
    EXPECT_EQ(first, row.points);
    EXPECT_EQ(second, 0);

    char16_t back[128] = {};
    ASSERT_EQ(gate->ChangeEdevToTextcode(&record, 7, back), kOk);
    EXPECT_EQ(std::u16string(back), std::u16string(row.text));
}

constexpr Edevcode Rec(std::uint8_t code, std::uint8_t ext, std::uint32_t number,
                       std::uint32_t extNumber, std::uint16_t flags = 0, std::uint16_t values = 0) {
    return Edevcode{code, ext, number, extNumber, flags, values, {0, 0}};
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ReferenceDeviceTest,
    ::testing::Values(DeviceRow{u"D100", Rec(0x20, 0, 100, 0), 2, 2, 0x1C700},
                      DeviceRow{u"X1F", Rec(0x10, 0, 0x1F, 0), 1, 6, 0x3000},
                      DeviceRow{u"K4M0", Rec(0x01, 0, 0, 0, 0x0010, 0x00C0), 2, 2, 0x20000},
                      DeviceRow{u"K8M0", Rec(0x01, 0, 0, 0, 0x0010, 0x01C0), 7, 2, 0x20000},
                      DeviceRow{u"D100.F", Rec(0x20, 0, 100, 0, 0x0004, 0x000F), 1, 2, 0x1C700},
                      DeviceRow{u"U3E0\\G10", Rec(0x23, 0xD0, 10, 0x3E0), 2, 2, 0x10000000},
                      // U0 lies in the second range of U, where HG has one point.
                      DeviceRow{u"U0\\HG0", Rec(0x2E, 0xD0, 0, 0), 2, 2, 1},
                      DeviceRow{u"ZR0", Rec(0x22, 0, 0, 0), 2, 2, 0x7FFFFFFF},
                      DeviceRow{u"ZR2147483646", Rec(0x22, 0, 0xFFFE, 0x7FFF), 2, 2, 0x7FFFFFFF},
                      DeviceRow{u"ZR65636", Rec(0x22, 0, 100, 1), 2, 2, 0x7FFFFFFF},
                      DeviceRow{u"J1\\W100", Rec(0x30, 0xD1, 0x100, 1), 2, 6, 0x20000},
                      DeviceRow{u"J239\\SB7FFF", Rec(0x15, 0xD1, 0x7FFF, 239), 1, 6, 0x8000},
                      DeviceRow{u"J2\\SW10", Rec(0x31, 0xD1, 0x10, 2), 2, 6, 0x8000},
                      DeviceRow{u"J3\\X10", Rec(0x10, 0xD1, 0x10, 3), 1, 6, 0x4000}));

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
