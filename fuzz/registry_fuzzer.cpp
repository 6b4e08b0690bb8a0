// fuzz/registry_fuzzer.cpp - a fuzzer-chosen registry file through the registry store.
//
// The input is written as the registry file and read by a new store, which then answers
// what the code-generator gate asks: each of its keys and their values. A value's size
// query and its read must agree, a too small buffer must give kMoreData without a write,
// and a text value must be read whole.

#include "fuzz_support.h"

#include "platform/registry_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace qvcpu::fuzz {
namespace {

using platform::RegistryKey;
using platform::RegistryStatus;
using platform::RegistryStore;

constexpr const char16_t* kKeys[] = {
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CurrentVersion",
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorW",
    u"SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorWJZW",
    u"software\\keldoranth\\tavrintessaloran\\codegeneratorwpk",
};
constexpr const char16_t* kValues[] = {u"InstallPath", u"CodeGeneratorName", nullptr, u""};

void CheckValue(const RegistryStore& store, RegistryKey key, const char16_t* name) {
    std::uint32_t type = 0xA5A5A5A5;
    std::uint32_t size = 0;
    if (store.ValueQuery(key, name, &type, nullptr, &size) != RegistryStatus::kOk) {
        return;
    }
    std::vector<std::uint8_t> data(size + 8, 0xA5);
    if (size > 0) {
        std::uint32_t small = size - 1;
        QVCPU_FUZZ_CHECK(store.ValueQuery(key, name, nullptr, data.data(), &small) ==
                                 RegistryStatus::kMoreData &&
                             small == size && data[0] == 0xA5,
                         "a buffer one byte short of %u bytes", size);
    }
    std::uint32_t read = size;
    std::uint32_t readType = 0;
    QVCPU_FUZZ_CHECK(store.ValueQuery(key, name, &readType, data.data(), &read) ==
                             RegistryStatus::kOk &&
                         read == size && readType == type,
                     "the size query said %u bytes of type %u, the read gave %u of type %u", size,
                     type, read, readType);
    QVCPU_FUZZ_CHECK(data[size] == 0xA5, "written past the %u bytes of the value", size);
}

} // namespace
} // namespace qvcpu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvcpu::fuzz;
    // One registry file for the whole run, removed at exit.
    struct RegistryFile {
        RegistryFile() {
            char name[] = "/tmp/qvcpu-registry-fuzz-XXXXXX";
            const int fd = mkstemp(name);
            QVCPU_FUZZ_CHECK(fd >= 0, "no temporary file");
            close(fd);
            path = name;
            setenv("QVCPU_REGISTRY", name, 1);
        }
        ~RegistryFile() { unlink(path.c_str()); }
        std::string path;
    };
    static const RegistryFile registry;
    const std::string& path = registry.path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    QVCPU_FUZZ_CHECK(file != nullptr, "cannot write %s", path.c_str());
    if (size != 0) {
        std::fwrite(data, 1, size, file);
    }
    std::fclose(file);

    const RegistryStore store;
    for (const char16_t* subKey : kKeys) {
        RegistryKey key = nullptr;
        if (store.KeyOpen(subKey, &key) != RegistryStatus::kOk) {
            QVCPU_FUZZ_CHECK(key == nullptr, "a failed open gave a key");
            continue;
        }
        for (const char16_t* name : kValues) {
            CheckValue(store, key, name);
        }
        store.KeyClose(key);
    }
    return 0;
}
