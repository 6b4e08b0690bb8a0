// platform/registry_store_linux.cpp - the registry store on Linux: a registry editor file.
//
// The file's bytes are read once, when the store is made, and parsed by RegistryFile; only
// a regular file within the size limit is read, so that a device or a FIFO named as the
// registry can neither block the store nor feed it without end.
#include "platform/registry_file.h"
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace qvcpu::platform {

namespace {

constexpr const char* kDefaultRegistryFile = "/etc/qvcpu/registry.reg";

// The whole file at path, or nothing when it cannot be opened, is not a regular file, is
// larger than kRegistryFileSizeLimit or fails to read. Anything but a regular file is
// turned away before it is opened; the open does not block and fstat checks again, so a
// FIFO put in the file's place meanwhile cannot hold the store up either.
std::optional<std::string> FileBytesRead(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) <= kRegistryFileSizeLimit) {
        // Room for one byte more than fstat saw: a file that grew since is not taken.
        const auto expected = static_cast<std::size_t>(status.st_size);
        std::string text(expected + 1, '\0');
        std::size_t got = 0;
        ssize_t step = 0;
        while (got < text.size()) {
            step = ::read(fd, text.data() + got, text.size() - got);
            if (step < 0 && errno == EINTR) {
                continue;
            }
            if (step <= 0) {
                break;
            }
            got += static_cast<std::size_t>(step);
        }
        if (step >= 0 && got <= expected) {
            text.resize(got);
            bytes = std::move(text);
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace

struct RegistryStore::Contents {
    RegistryFile file;
};

std::string RegistryFilePath() {
    const char* given = std::getenv("QVCPU_REGISTRY");
    return given != nullptr && *given != '\0' ? std::string(given)
                                              : std::string(kDefaultRegistryFile);
}

RegistryStore::RegistryStore() : contents(std::make_unique<Contents>()) {
    if (const std::optional<std::string> bytes = FileBytesRead(RegistryFilePath())) {
        contents->file = RegistryFile::Parse(*bytes);
    }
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
