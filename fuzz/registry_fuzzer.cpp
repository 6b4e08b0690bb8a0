// fuzz/registry_fuzzer.cpp - a fuzzer-chosen registry file through the registry file parser.
//
// The input is parsed as the bytes of a registry file, which then answers what the
// code-generator gate asks: each of its keys and their values, and the keys above them. A
// value's size query and its read must agree, a too small buffer must give kMoreData
// without a write, and a text value must be read whole. Inputs run to 64 KB and more
// (scripts/fuzz.sh), large enough for a parse cost that grows faster than the input to
// show as a timeout.

#include "fuzz_support.h"

#include "platform/registry_store.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qvcpu::testing {
namespace {

using platform::RegistryKey;
using platform::RegistryStatus;
using platform::RegistryStore;

constexpr const char16_t* kKeys[] = {
    u"",
    u"SOFTWARE",
    u"SOFTWARE\\KELDORANTH",
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CurrentVersion",
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorW",
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorWJZW",
    u"software\\keldoranth\\tavrintessaloran\\codegeneratorwpk",
};
constexpr const char16_t* kValues[] = {u"InstallPath", u"CodeGeneratorName", nullptr, u""};

void CheckValue(const RegistryStore& store, RegistryKey key, const char16_t* name) {
    std::uint32_t type = kSentinelWord;
    std::uint32_t size = 0;
    if (store.ValueQuery(key, name, &type, nullptr, &size) != RegistryStatus::kOk) {
        return;
    }
    std::vector<std::uint8_t> data(size + 8, kSentinelByte);
    if (size > 0) {
        std::uint32_t small = size - 1;
        QVCPU_FUZZ_CHECK(store.ValueQuery(key, name, nullptr, data.data(), &small) ==
                                 RegistryStatus::kMoreData &&
                             small == size && data[0] == kSentinelByte,
                         "a buffer one byte short of %u bytes", size);
    }
    std::uint32_t read = size;
    std::uint32_t readType = 0;
    QVCPU_FUZZ_CHECK(store.ValueQuery(key, name, &readType, data.data(), &read) ==
                             RegistryStatus::kOk &&
                         read == size && readType == type,
                     "the size query said %u bytes of type %u, the read gave %u of type %u", size,
                     type, read, readType);
    QVCPU_FUZZ_CHECK(data[size] == kSentinelByte, "written past the %u bytes of the value", size);
}

} // namespace
} // namespace qvcpu::testing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvcpu::testing;
    const RegistryStore store(
        std::string_view(size == 0 ? "" : reinterpret_cast<const char*>(data), size));
    for (const char16_t* subKey : kKeys) {
        RegistryKey key = nullptr;
        if (store.KeyOpen(subKey, &key) != RegistryStatus::kOk) {
            QVCPU_FUZZ_CHECK(key == nullptr, "a failed open gave a key");
            continue;
        }
        QVCPU_FUZZ_CHECK(key != nullptr, "an open gave no key");
        for (const char16_t* name : kValues) {
            CheckValue(store, key, name);
        }
    }
    return 0;
}
