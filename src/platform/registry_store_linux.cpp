// platform/registry_store_linux.cpp - the registry store on Linux: a registry editor file.
//
// The file's bytes are read once, when the store is made, by the platform's file reader
// (a regular file within the size cap only), and parsed by RegistryFile.
#include "platform/file_read.h"
#include "platform/registry_file.h"
#include "platform/registry_store.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace qvcpu::platform {

namespace {

constexpr const char* kDefaultRegistryFile = "/etc/qvcpu/registry.reg";

} // namespace

struct RegistryStore::Contents {
    RegistryFile file;
    std::string problem; // why the file gave no keys, or empty
};

std::string RegistryFilePath() {
    const char* given = std::getenv("QVCPU_REGISTRY");
    return given != nullptr && *given != '\0' ? std::string(given)
                                              : std::string(kDefaultRegistryFile);
}

RegistryStore::RegistryStore() : contents(std::make_unique<Contents>()) {
    const std::string path = RegistryFilePath();
    FileReadFailure failure;
    std::string cause;
    if (const std::optional<std::string> bytes = FileRead(path, failure)) {
        contents->file = RegistryFile::Parse(*bytes, &cause);
    } else {
        cause = failure.Message();
    }
    if (!cause.empty()) {
        contents->problem = "registry file " + path + ": " + cause;
    }
}

const std::string& RegistryStore::Problem() const noexcept {
    return contents->problem;
}

RegistryStore::~RegistryStore() = default;

RegistryStatus RegistryStore::KeyOpen(const char16_t* subKey, RegistryKey* key) const {
    return contents->file.KeyOpen(subKey, key);
}

RegistryStatus RegistryStore::ValueQuery(RegistryKey key, const char16_t* name, std::uint32_t* type,
                                         void* data, std::uint32_t* size) const {
    return contents->file.ValueQuery(key, name, type, data, size);
}

void RegistryStore::KeyClose(RegistryKey) const noexcept {
    // Keys point into the store's memory; there is nothing to release.
}

} // namespace qvcpu::platform
