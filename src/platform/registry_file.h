// platform/registry_file.h - the registry editor's export format, read into keys and values.
//
// The text that the registry editor exports and imports, parsed once into a tree of keys
// that answers the store's calls. Portable: the operating-system half of the store only
// reads the file's bytes and hands them here.
#pragma once

#include "platform/registry_store.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qvcpu::platform {

class RegistryFile {
public:
    // An empty file: no key opens.
    RegistryFile();
    RegistryFile(RegistryFile&&) noexcept;
    RegistryFile& operator=(RegistryFile&&) noexcept;
    ~RegistryFile();

    // Parses the bytes of a whole file: UTF-16LE after FF FE, else UTF-8 with or without
    // EF BB BF. The first line must be a version 5 or REGEDIT4 header. A malformed line is
    // skipped and never guessed at. Returns an empty file when the bytes are not valid in
    // their encoding or the header is missing, and then sets *problem, when given, to the
    // cause: "invalid UTF-8 at byte N (line L)", "UTF-16 of odd length (N bytes)" or "the
    // first line is not ...". Time and memory are linear in bytes.size().
    // Throws only std::bad_alloc.
    static RegistryFile Parse(std::string_view bytes, std::string* problem = nullptr);

    // RegistryStore::KeyOpen on this file's keys below HKEY_LOCAL_MACHINE.
    RegistryStatus KeyOpen(const char16_t* subKey, RegistryKey* key) const;

    // RegistryStore::ValueQuery on a key from KeyOpen, with the same buffer rules.
    RegistryStatus ValueQuery(RegistryKey key, const char16_t* name, std::uint32_t* type,
                              void* data, std::uint32_t* size) const;

    // The parsed keys and values; defined where the file is parsed.
    struct Contents;

private:
    std::unique_ptr<Contents> contents; // null: the empty file
};

} // namespace qvcpu::platform
