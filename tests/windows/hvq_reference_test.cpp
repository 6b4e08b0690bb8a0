// tests/windows/hvq_reference_test.cpp - the DLL's HVQ kind with the reference module DLL,
// found through the Windows registry.
//
// The registry fixture is the reference module's template shared with Linux, filled in for
// this build and imported with `regedit /S` once for the suite; the keys are removed after.
#include "frame/host_support.h"
#include "wine_registry.h"

#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <windows.h>

namespace qvcpu::testing {
namespace {

constexpr std::uint32_t kPkType = 0x1011;
constexpr std::uint32_t kReferenceNop = 0x5D410001; // the reference module's NOP code word
constexpr std::uint32_t kDefaultNop = 0x5D400000;   // the kind's own, when no module answers

bool ReferenceModuleMapped() {
    return ::GetModuleHandleW(L"qvcg_reference.dll") != nullptr;
}

std::uint32_t SizeCheck(QVCPU_OBJECT cpu, const char16_t* text, Devcode& record) {
    const CString designation(text);
    return Plugin().DeviceSizeCheckConvert(cpu, &designation, &record);
}

class ReferenceInstalled : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        wine::RegistryRemove();
        const std::string failure = wine::RegistryImport(QVCPU_REFERENCE_REGISTRY);
        ASSERT_EQ(failure, "");
        ASSERT_TRUE(
            wine::RegistryKeyExists(L"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorWPK"));
    }
    static void TearDownTestSuite() { wine::RegistryRemove(); }
};

TEST_F(ReferenceInstalled, ConvertsAndAnswersTheNopThroughTheModule) {
    CpuObject cpu(Kind::HVQ);
    ASSERT_TRUE(cpu);
    Devcode record = Sentinel<Devcode>();
    // No module is selected before the table is made.
    EXPECT_EQ(SizeCheck(cpu.get(), u"D100", record), kNumberOutOfRange);

    Plugin().DeviceCheckTableMake2(cpu.get(), nullptr, kPkType);
    ASSERT_EQ(SizeCheck(cpu.get(), u"D100", record), kOk);
    EXPECT_EQ(record.DeviceCode, 0x20);
    EXPECT_EQ(record.ExtensionCode, 0);
    EXPECT_EQ(std::uint32_t{record.Number}, 0u); // cleared by the size check; a packed field
    EXPECT_EQ(std::uint32_t{record.ExtensionNumber}, 0u);
    EXPECT_EQ(SizeCheck(cpu.get(), u"NOSUCHDEVICE1", record), kNumberOutOfRange);

    // The module's answer is COM task memory, released by the plug-in with CoTaskMemFree.
    EXPECT_EQ(Plugin().GetNopCodeData(cpu.get()), kReferenceNop);
}

// The three generator keys all name the same DLL: it is mapped once per process and stays
// until the last generator lets it go in DeleteCPU.
TEST_F(ReferenceInstalled, ModuleIsMappedForTheObjectsLifetime) {
    ASSERT_FALSE(ReferenceModuleMapped());
    {
        CpuObject first(Kind::HVQ);
        ASSERT_TRUE(first);
        EXPECT_TRUE(ReferenceModuleMapped());
        {
            CpuObject second(Kind::HVQ);
            EXPECT_TRUE(ReferenceModuleMapped());
        }
        EXPECT_TRUE(ReferenceModuleMapped());
    }
    EXPECT_FALSE(ReferenceModuleMapped());
}

class NoRegistry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { wine::RegistryRemove(); }
};

TEST_F(NoRegistry, NothingIsLoadedAndTheKindAnswersOnItsOwn) {
    CpuObject cpu(Kind::HVQ);
    ASSERT_TRUE(cpu);
    EXPECT_FALSE(ReferenceModuleMapped());
    Plugin().DeviceCheckTableMake2(cpu.get(), nullptr, kPkType);
    Devcode record = Sentinel<Devcode>();
    EXPECT_EQ(SizeCheck(cpu.get(), u"D100", record), kNumberOutOfRange);
    EXPECT_TRUE(SameBytes(record, Sentinel<Devcode>()));
    EXPECT_EQ(Plugin().GetNopCodeData(cpu.get()), kDefaultNop);
}

} // namespace
} // namespace qvcpu::testing
