// platform/registry_store.h - read-only access to the configuration registry.
//
// The code-generator gate asks this store what it would ask the Windows registry: open a
// key under HKEY_LOCAL_MACHINE for querying values, query a value of it, close the key.
// On Linux the store is a registry file in the registry editor's export format, read once
// when the store is made; a Windows build forwards the same calls to the registry itself.
#pragma once

#include "platform/file_read.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qvcpu::platform {

// Status of a store call; the values are those of the Windows registry calls, so that a
// Windows store can hand its results through unchanged.
enum class RegistryStatus : std::int32_t {
    kOk = 0,                // ERROR_SUCCESS
    kNotFound = 2,          // ERROR_FILE_NOT_FOUND: no such key or value
    kInvalidParameter = 87, // ERROR_INVALID_PARAMETER: a null key or size
    kMoreData = 234,        // ERROR_MORE_DATA: the data size given is too small
};

// Value types, numbered as the registry numbers them. The store reports them; the
// plug-in reads every value as text whatever its type.
inline constexpr std::uint32_t kRegistryTypeNone = 0;
inline constexpr std::uint32_t kRegistryTypeString = 1;       // "text", hex(1):
inline constexpr std::uint32_t kRegistryTypeExpandString = 2; // hex(2):
inline constexpr std::uint32_t kRegistryTypeBinary = 3;       // hex:
inline constexpr std::uint32_t kRegistryTypeDword = 4;        // dword:

// An open key; null is no key. Valid until KeyClose or the end of its store.
using RegistryKey = const void*;

class RegistryStore {
public:
    // Reads the store. On Linux that is the file RegistryFilePath() names, which must be a
    // regular file of at most kFileSizeLimit bytes; a missing, unreadable, malformed,
    // oversized or other kind of file (a device, a FIFO, a directory) gives a store in which
    // no key opens, and is never read. Throws only std::bad_alloc.
    RegistryStore();
#if !defined(_WIN32)
    // A store of the bytes of a whole registry file: UTF-16LE after FF FE, else UTF-8 with
    // or without EF BB BF, its first line a version 5 or REGEDIT4 header. A malformed line
    // is skipped and never guessed at; bytes invalid in their encoding or a missing header
    // give a store in which no key opens, its Problem() the cause ("invalid UTF-8 at byte N
    // (line L)", "UTF-16 of odd length (N bytes)", "the first line is not ..."). Time and
    // memory are linear in bytes.size(). Throws only std::bad_alloc.
    explicit RegistryStore(std::string_view bytes);
#endif
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;
    ~RegistryStore();

    // Opens subKey (backslash-separated, relative to HKEY_LOCAL_MACHINE, NUL-terminated)
    // for querying values. Names compare case-insensitively. On kOk *key is the open key;
    // otherwise *key is null.
    RegistryStatus KeyOpen(const char16_t* subKey, RegistryKey* key) const;

    // Queries the value name (NUL-terminated; null or empty for the default value) of key,
    // with the buffer rules of RegQueryValueExW:
    //   data null:  *size := the value's size in bytes (text: UTF-16 units with the NUL, x2);
    //   data set:   when *size is at least the value's size the bytes are copied to data and
    //               *size := their number; otherwise kMoreData, *size := the size needed and
    //               data is not written.
    // type, when not null, receives the value's type on kOk. size must not be null.
    RegistryStatus ValueQuery(RegistryKey key, const char16_t* name, std::uint32_t* type,
                              void* data, std::uint32_t* size) const;

    // Closes a key from KeyOpen; null is ignored.
    void KeyClose(RegistryKey key) const noexcept;

    // Empty when the store was read; otherwise why no key opens, naming the file first:
    // "registry file PATH: " and a FileReadFailure's words or the parse's cause. The
    // Windows registry is always read, so there it is always empty.
    const std::string& Problem() const noexcept;

    // What the store holds; defined by each system's half.
    struct Contents;

private:
    std::unique_ptr<Contents> contents;
};

// The system's registry file, which the Linux store reads when $QVCPU_REGISTRY names none.
inline constexpr const char* kDefaultRegistryFile = "/etc/qvcpu/registry.reg";

// The registry file the Linux store reads: $QVCPU_REGISTRY when set and not empty, else
// kDefaultRegistryFile. On Windows, where the store is the system registry, the words
// that name it in messages.
std::string RegistryFilePath();

} // namespace qvcpu::platform
