// hvq/parameter_block_test.cpp - ParameterBlockSet, which no export reaches, on the class.
#include "cpu/hvq/communication_cpu_hvq.h"

#include "hvq/nothrow_fault.h"

#include <codegen_test_support.h>
#include <scripted_module.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace qvcpu {
namespace {

using scripted::Call;
using testing::NothrowFailed;
using testing::NothrowFailNext;

class ParameterBlock : public ::testing::Test {
protected:
    void SetUp() override {
        cpu.DeviceCheckTableMake2(nullptr, 0x0041); // selects the W generator
        module->CallsClear();
    }
    std::vector<scripted::CallRecord> Blocks() const {
        return scripted::CallsOf(module->Calls(), Call::kSetParameterBlock);
    }
    std::vector<std::uint8_t> PointTable() {
        std::vector<std::uint8_t> bytes(cpu.DevicePointTableSizeGet());
        cpu.DevicePointTableGet(bytes.data());
        return bytes;
    }

    testing::ScopedInstallation installation{std::filesystem::path(QVCG_SCRIPTED_MODULE_PATH)};
    scripted::ScriptedModule module{installation.ModulePath(testing::Generator::kW).string()};
    QVCommunicationCPUHVQ cpu;
};

// Entries back to back, without the word-count header: 0x340D (kept by this kind),
// 0x3404 (dropped), 0x5A0B (kept). 11 words.
const std::vector<std::uint16_t> kEntries = {4, 0, 0x340D, 7, 3, 0, 0x3404, 4, 0, 0x5A0B, 9};

// The bytes are stored unchanged as the device point table, and the selected entries,
// pointing into the caller's bytes, go to the module.
TEST_F(ParameterBlock, StoresBytesAndHandsSelectionToModule) {
    std::vector<std::uint16_t> table = kEntries;
    const auto byteCount = static_cast<std::uint32_t>(table.size() * 2);
    cpu.ParameterBlockSet(table.data(), byteCount, 0x1111, 0x2222);
    EXPECT_EQ(cpu.DevicePointTableSizeGet(), byteCount);
    const std::vector<std::uint8_t> stored = PointTable();
    EXPECT_EQ(std::memcmp(stored.data(), table.data(), byteCount), 0);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1U);
    ASSERT_EQ(blocks[0].count, 2U);
    ASSERT_EQ(blocks[0].entries.size(), 2U);
    EXPECT_EQ(blocks[0].entries[0].words, (std::vector<std::uint16_t>{4, 0, 0x340D, 7}));
    EXPECT_EQ(blocks[0].entries[1].words, (std::vector<std::uint16_t>{4, 0, 0x5A0B, 9}));
    EXPECT_EQ(static_cast<const void*>(blocks[0].entries[0].address), table.data());
    EXPECT_EQ(static_cast<const void*>(blocks[0].entries[1].address), table.data() + 7);
    // No open is made: only SetParameterBlock reaches the module.
    EXPECT_EQ(module->Calls().size(), 1U);
}

// An odd byte count walks the whole words only: the last entry no longer fits and is
// dropped, while every byte is still stored.
TEST_F(ParameterBlock, OddByteCountWalksWholeWords) {
    std::vector<std::uint16_t> table = kEntries;
    const auto byteCount = static_cast<std::uint32_t>(table.size() * 2 - 1);
    cpu.ParameterBlockSet(table.data(), byteCount, 0, 0);
    EXPECT_EQ(cpu.DevicePointTableSizeGet(), byteCount);
    const std::vector<std::uint8_t> stored = PointTable();
    EXPECT_EQ(std::memcmp(stored.data(), table.data(), byteCount), 0);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1U);
    ASSERT_EQ(blocks[0].count, 1U);
    EXPECT_EQ(blocks[0].entries[0].words[2], 0x340D);
}

// Nothing selected: the module gets a null list and 0; an empty block stores size 0.
TEST_F(ParameterBlock, NoSelection) {
    std::vector<std::uint16_t> table = {3, 0, 0x3404, 0, 0};
    cpu.ParameterBlockSet(table.data(), 10, 0, 0);
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1U);
    EXPECT_TRUE(blocks[0].entriesNull);
    EXPECT_EQ(blocks[0].count, 0U);
    EXPECT_EQ(cpu.DevicePointTableSizeGet(), 10U);

    cpu.ParameterBlockSet(table.data(), 0, 0, 0);
    EXPECT_EQ(cpu.DevicePointTableSizeGet(), 0U);
    EXPECT_EQ(Blocks().size(), 2U);
}

// The table cannot be allocated: size 0, no table, and the module is not told.
TEST_F(ParameterBlock, AllocationFailure) {
    std::vector<std::uint16_t> table = kEntries;
    NothrowFailNext();
    cpu.ParameterBlockSet(table.data(), static_cast<std::uint32_t>(table.size() * 2), 0, 0);
    ASSERT_TRUE(NothrowFailed());
    EXPECT_EQ(cpu.DevicePointTableSizeGet(), 0U);
    std::uint16_t* address = reinterpret_cast<std::uint16_t*>(&table);
    EXPECT_EQ(cpu.DevicePointTableAddressGet(&address), 0U);
    EXPECT_EQ(address, nullptr);
    EXPECT_TRUE(Blocks().empty());
}

// The last of DeviceCheckTableMake2 and ParameterBlockSet wins.
TEST_F(ParameterBlock, LastCallWins) {
    std::vector<std::uint16_t> table = kEntries;
    cpu.ParameterBlockSet(table.data(), 22, 0, 0);
    std::vector<std::uint16_t> host = {4, 0, 4, 0, 0x340D, 1}; // word count 4, one entry
    cpu.DeviceCheckTableMake2(reinterpret_cast<DeviceCheckTable*>(host.data()), 0x0041);
    EXPECT_EQ(cpu.DevicePointTableSizeGet(), 12U);
    EXPECT_EQ(PointTable(),
              (std::vector<std::uint8_t>{4, 0, 0, 0, 0x0D, 0x34, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    cpu.ParameterBlockSet(table.data(), 22, 0, 0);
    EXPECT_EQ(cpu.DevicePointTableSizeGet(), 22U);
}

} // namespace
} // namespace qvcpu
