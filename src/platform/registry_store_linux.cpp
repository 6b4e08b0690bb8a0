// platform/registry_store_linux.cpp - the registry store on Linux: a registry editor file.
//
// The file's bytes are read once, when the store is made, by the platform's file reader
// (a regular file within the size cap only), and parsed by RegistryFile. The last file
// parsed is kept with its bytes: every HVQ object makes a store, and a host that makes many
// objects over one large file would otherwise parse it for each, while reading it and
// comparing its bytes costs a small part of that. Bytes that differ are parsed again.
#include "platform/file_read.h"
#include "platform/registry_file.h"
#include "platform/registry_store.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qvcpu::platform {

namespace {

constexpr const char* kDefaultRegistryFile = "/etc/qvcpu/registry.reg";

// A parsed file, shared read-only by every store made from the same bytes.
struct Parsed {
    RegistryFile file;
    std::string problem; // why the file gave no keys, or empty
};

// The last bytes parsed without a problem and what they gave; guarded by the lock, since
// factories may be called on several threads at once.
struct LastParsed {
    std::mutex lock;
    std::string bytes;
    std::shared_ptr<const Parsed> parsed;
};

LastParsed& Last() {
    static LastParsed last;
    return last;
}

std::shared_ptr<const Parsed> Read(const std::string& path) {
    FileReadFailure failure;
    std::optional<std::string> bytes = FileRead(path, failure);
    auto parsed = std::make_shared<Parsed>();
    if (!bytes) {
        parsed->problem = "registry file " + path + ": " + failure.Message();
        return parsed;
    }
    LastParsed& last = Last();
    {
        std::lock_guard hold(last.lock);
        if (last.parsed != nullptr && last.bytes == *bytes) {
            return last.parsed;
        }
    }
    std::string cause;
    parsed->file = RegistryFile::Parse(*bytes, &cause);
    if (!cause.empty()) {
        parsed->problem = "registry file " + path + ": " + cause;
        return parsed;
    }
    std::lock_guard hold(last.lock);
    last.bytes = std::move(*bytes);
    last.parsed = parsed;
    return parsed;
}

} // namespace

struct RegistryStore::Contents {
    std::shared_ptr<const Parsed> parsed;
};

std::string RegistryFilePath() {
    const char* given = std::getenv("QVCPU_REGISTRY");
    return given != nullptr && *given != '\0' ? std::string(given)
                                              : std::string(kDefaultRegistryFile);
}

RegistryStore::RegistryStore() : contents(std::make_unique<Contents>()) {
    contents->parsed = Read(RegistryFilePath());
}

const std::string& RegistryStore::Problem() const noexcept {
    return contents->parsed->problem;
}

RegistryStore::~RegistryStore() = default;

RegistryStatus RegistryStore::KeyOpen(const char16_t* subKey, RegistryKey* key) const {
    return contents->parsed->file.KeyOpen(subKey, key);
}

RegistryStatus RegistryStore::ValueQuery(RegistryKey key, const char16_t* name, std::uint32_t* type,
                                         void* data, std::uint32_t* size) const {
    return contents->parsed->file.ValueQuery(key, name, type, data, size);
}

void RegistryStore::KeyClose(RegistryKey) const noexcept {
    // Keys point into the parsed file, which the store holds; there is nothing to release.
}

} // namespace qvcpu::platform
