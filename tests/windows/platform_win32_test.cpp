// tests/windows/platform_win32_test.cpp - the Win32 platform layer against Wine's registry,
// loader and COM task allocator.
#include "platform/dynamic_module.h"
#include "platform/registry_store.h"
#include "platform/task_memory.h"
#include "wine_registry.h"

#include <qvcpu/codegen_module.h>

#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace qvcpu::platform {
namespace {

// Checks the registry store, module loader and task memory wrappers against the Win32 state
// beneath them. The registry tests share a fixture that writes three values with the native
// helpers and reads them back through the store, so the code under test never prepares its own
// input. The loader tests watch whether the reference DLL is mapped in the process, and the
// allocator test asks COM's own allocator about the blocks.
constexpr const wchar_t* kTestKey = L"SOFTWARE\\KELDORANTH\\QvcpuPlatformTest";
// The same path for the store, which takes char16_t where the native helpers take wchar_t. The two
// must stay equal, or SetUp opens a key it never wrote.
constexpr const char16_t* kTestKey16 = u"SOFTWARE\\KELDORANTH\\QvcpuPlatformTest";

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        wine::RegistryRemove();
        ASSERT_TRUE(wine::RegistryTextWrite(kTestKey, L"Text", L"abc"));
        ASSERT_TRUE(wine::RegistryTextWrite(kTestKey, L"Empty", L""));
        ASSERT_TRUE(wine::RegistryDwordWrite(kTestKey, L"Number", 0x12345678));
        ASSERT_EQ(store.KeyOpen(kTestKey16, &key), RegistryStatus::kOk);
        ASSERT_NE(key, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an ASSERT in SetUp has failed, so key can still be
        // null here.
        store.KeyClose(key);
        wine::RegistryRemove();
    }

    RegistryStore store;
    RegistryKey key = nullptr;
};

TEST_F(RegistryStoreTest, MissingKeyIsNotFoundAndLeavesNoKey) {
    // Holds its own address so that the null check below passes only if the failed open really
    // overwrites the output.
    RegistryKey missing = &missing; // anything but null
    EXPECT_EQ(store.KeyOpen(u"SOFTWARE\\KELDORANTH\\NoSuchKey", &missing),
              RegistryStatus::kNotFound);
    EXPECT_EQ(missing, nullptr);
    // Key names compare case-insensitively, as the Linux store does too.
    RegistryKey folded = nullptr;
    EXPECT_EQ(store.KeyOpen(u"software\\keldoranth\\QVCPUPLATFORMTEST", &folded),
              RegistryStatus::kOk);
    store.KeyClose(folded);
}

// The buffer rules of RegQueryValueExW come back through the store unchanged.
TEST_F(RegistryStoreTest, ValueQueryFollowsTheRegistryBufferRules) {
    struct Row {
        const char16_t* name;
        bool withData;
        std::uint32_t sizeIn;
        RegistryStatus status;
        // Size in bytes, terminator included: "abc" is four UTF-16 units, so 8, and the empty
        // string is 2. A buffer of 7 is too short, yet the query still reports the 8 it needs.
        std::uint32_t sizeOut;
        std::uint32_t type; // checked on kOk only
    };
    const Row rows[] = {
        {u"Text", false, 0, RegistryStatus::kOk, 8, kRegistryTypeString},
        {u"Text", true, 8, RegistryStatus::kOk, 8, kRegistryTypeString},
        {u"Text", true, 256, RegistryStatus::kOk, 8, kRegistryTypeString},
        {u"Text", true, 7, RegistryStatus::kMoreData, 8, 0},
        {u"Empty", false, 0, RegistryStatus::kOk, 2, kRegistryTypeString},
        {u"Number", true, 4, RegistryStatus::kOk, 4, kRegistryTypeDword},
        {u"number", true, 4, RegistryStatus::kOk, 4, kRegistryTypeDword},
        {u"Missing", true, 256, RegistryStatus::kNotFound, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(
            std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)) +
            " size " + std::to_string(row.sizeIn));
        unsigned char data[256];
        std::memset(data, 0xA5, sizeof(data));
        std::uint32_t size = row.sizeIn;
        std::uint32_t type = 0xFFFF;
        EXPECT_EQ(store.ValueQuery(key, row.name, &type, row.withData ? data : nullptr, &size),
                  row.status);
        // For a missing value only the status is checked; the zeros in its row are never compared.
        if (row.status == RegistryStatus::kNotFound) {
            continue;
        }
        EXPECT_EQ(size, row.sizeOut);
        if (row.status != RegistryStatus::kOk) {
            continue;
        }
        EXPECT_EQ(type, row.type);
        if (row.withData && row.type == kRegistryTypeString) {
            // Eight bytes cover the terminator as well. The literal is fixed because "Text" is the
            // only string row read with data; a row reading another string would need its own
            // expected text.
            EXPECT_EQ(std::memcmp(data, u"abc", 8), 0);
        }
        if (row.withData && row.type == kRegistryTypeDword) {
            std::uint32_t number = 0;
            // Copied out because a byte array need not be aligned for a 32-bit read.
            std::memcpy(&number, data, 4);
            EXPECT_EQ(number, 0x12345678u);
        }
    }
}

TEST_F(RegistryStoreTest, NullKeyOrSizeIsAnInvalidParameter) {
    std::uint32_t size = 0;
    EXPECT_EQ(store.ValueQuery(nullptr, u"Text", nullptr, nullptr, &size),
              RegistryStatus::kInvalidParameter);
    EXPECT_EQ(store.ValueQuery(key, u"Text", nullptr, nullptr, nullptr),
              RegistryStatus::kInvalidParameter);
    EXPECT_EQ(store.KeyOpen(kTestKey16, nullptr), RegistryStatus::kInvalidParameter);
}

// The store only reads: its keys are opened for querying values and nothing else.
TEST_F(RegistryStoreTest, KeysAreOpenedForQueryingOnly) {
    const DWORD value = 1;
    // The store's key is the native handle as a const pointer, so the test can pass it straight to
    // the API. The refusal comes from the rights the handle was opened with, whatever rights the
    // user has.
    HKEY native = static_cast<HKEY>(const_cast<void*>(key));
    EXPECT_EQ(::RegSetValueExW(native, L"Written", 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&value), sizeof(value)),
              ERROR_ACCESS_DENIED);
}

std::u16string ReferenceModulePath() {
    const std::wstring wide = wine::Widen(QVCG_REFERENCE_MODULE_PATH);
    // wchar_t is 16 bits wide on Windows, so copying unit by unit keeps the UTF-16 text intact.
    return std::u16string(wide.begin(), wide.end());
}

bool ReferenceModuleMapped() {
    // GetModuleHandleW adds no reference, so asking does not keep the DLL loaded.
    return ::GetModuleHandleW(L"qvcg_reference.dll") != nullptr;
}

TEST(DynamicModule, LoadsFindsEntryPointsAndUnloads) {
    // The DLL must start out unmapped: a reference held elsewhere in the process would keep it
    // mapped after the unload below.
    ASSERT_FALSE(ReferenceModuleMapped());
    ModuleHandle module = ModuleLoad(ReferenceModulePath());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(ReferenceModuleMapped());
    EXPECT_NE(ModuleEntryFind(module, "ObjectNew"), nullptr);
    EXPECT_NE(ModuleEntryFind(module, "ReadEDeviceRange"), nullptr);
    // Names are exact: no decorated or differently cased form is found.
    EXPECT_EQ(ModuleEntryFind(module, "objectnew"), nullptr);
    EXPECT_EQ(ModuleEntryFind(module, "_ObjectNew"), nullptr);
    EXPECT_EQ(ModuleEntryFind(module, "NoSuchEntry"), nullptr);
    EXPECT_EQ(ModuleEntryFind(nullptr, "ObjectNew"), nullptr);
    ModuleUnload(module);
    EXPECT_FALSE(ReferenceModuleMapped());
    ModuleUnload(nullptr);
}

TEST(DynamicModule, MissingFileGivesNoModule) {
    EXPECT_EQ(ModuleLoad(u"Z:\\qvcpu-no-such-folder\\CodeGenerator\\none.dll"), nullptr);
    EXPECT_EQ(ModuleLoad(u""), nullptr);
}

// Modules allocate their answers with CoTaskMemAlloc; the plug-in must release them to the
// same allocator.
TEST(TaskMemory, IsTheComTaskAllocator) {
    IMalloc* allocator = nullptr;
    ASSERT_EQ(::CoGetMalloc(1, &allocator), S_OK);
    void* ours = QvcgTaskMemAlloc(16);
    ASSERT_NE(ours, nullptr);
    // DidAlloc answers 1 for a block of this allocator, 0 for a foreign one and -1 when it cannot
    // tell, so only a definite yes passes.
    EXPECT_EQ(allocator->DidAlloc(ours), 1);
    TaskMemoryFree(ours);

    // The opposite direction: a block that comes from COM directly, as a module's answer does,
    // goes back through the wrapper.
    void* modules = ::CoTaskMemAlloc(4);
    ASSERT_NE(modules, nullptr);
    TaskMemoryFree(modules);
    TaskMemoryFree(nullptr);
    // CoGetMalloc handed over a reference, which is given back once the allocator has answered.
    allocator->Release();
}

} // namespace
} // namespace qvcpu::platform
