// hvq/reference_capacity_test.cpp - many HVQ objects alive at once over the reference module.
//
// The sample registry names the one built module as all three generators, so every HVQ
// object holds three objects of the same module. Two thousand HVQ objects are made and opened
// before any of them converts, and each must then convert through its own module objects.
#include "hvq/hvq_test_support.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qvcpu::testing {
namespace {

constexpr int kLiveObjects = 2000;
constexpr std::uint32_t kPkCpuType = 0x1011;

TEST(ReferenceCapacity, TwoThousandLiveHvqObjectsEachConvert) {
    const ScopedRegistryPath registry{std::filesystem::path(QVCG_SAMPLE_REGISTRY_PATH)};
    std::vector<std::unique_ptr<CpuObject>> objects;
    for (int i = 0; i < kLiveObjects; ++i) {
        objects.push_back(std::make_unique<CpuObject>(Kind::HVQ));
        ASSERT_TRUE(*objects.back()) << "object " << i;
        Plugin().DeviceCheckTableMake2(objects.back()->get(), nullptr, kPkCpuType);
    }
    int failed = 0;
    for (int i = 0; i < kLiveObjects; ++i) {
        // A number of its own for every object, so that answers from a crossed object show.
        const std::uint32_t number = static_cast<std::uint32_t>(i) * 16;
        const std::string digits = std::to_string(number);
        const std::u16string text = u"U3E0\\G" + std::u16string(digits.begin(), digits.end());
        const Converted c = ConvertThrough(objects[i]->get(), kDeviceCodeDetailConvert, text, 1);
        if ((c.result != kOk || c.record.DeviceCode != 0x23 || c.record.Number != number ||
             c.record.ExtensionNumber != 0x3E0) &&
            ++failed <= 5) {
            ADD_FAILURE() << "object " << i << ": result " << Hex(c.result) << " record "
                          << Bytes(&c.record, sizeof c.record);
        }
    }
    EXPECT_EQ(failed, 0);
}

} // namespace
} // namespace qvcpu::testing
