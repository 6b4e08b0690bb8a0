// platform/registry_store_win32.cpp - the registry store on Windows: the registry itself.
#include "platform/registry_store.h"

#include <windows.h>

namespace qvcpu::platform {

// Passes registry reads straight to the Win32 registry API. The calls form a sequence: KeyOpen
// yields a native HKEY behind the opaque RegistryKey, ValueQuery reads through it, and KeyClose
// gives it back, so the caller owns an opened key until it closes it. Native error numbers are
// cast unchanged into RegistryStatus, and the object keeps no state between calls.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "registry text is UTF-16");

namespace {

const wchar_t* Wide(const char16_t* text) noexcept {
    return reinterpret_cast<const wchar_t*>(text);
}

HKEY Native(RegistryKey key) noexcept {
    return static_cast<HKEY>(const_cast<void*>(key));
}

} // namespace

// Nothing is held: each key is opened in the registry when asked for.
struct RegistryStore::Contents {};

RegistryStore::RegistryStore() = default;

RegistryStore::~RegistryStore() = default;

// There is no problem to tell here; the static gives the returned reference a string that outlives
// the store.
const std::string& RegistryStore::Problem() const noexcept {
    static const std::string kNone;
    return kNone;
}

RegistryStatus RegistryStore::KeyOpen(const char16_t* subKey, RegistryKey* key) const {
    if (key == nullptr) {
        return RegistryStatus::kInvalidParameter;
    }
    *key = nullptr;
    HKEY opened = nullptr;
    const LONG status =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(subKey), 0, KEY_QUERY_VALUE, &opened);
    if (status != ERROR_SUCCESS) {
        return static_cast<RegistryStatus>(status);
    }
    *key = opened;
    return RegistryStatus::kOk;
}

RegistryStatus RegistryStore::ValueQuery(RegistryKey key, const char16_t* name, std::uint32_t* type,
                                         void* data, std::uint32_t* size) const {
    if (key == nullptr || size == nullptr) {
        return RegistryStatus::kInvalidParameter;
    }
    DWORD nativeType = 0;
    // The capacity in bytes goes in and the value's length comes out, so a caller whose buffer was
    // too small learns the size it needs.
    DWORD nativeSize = *size;
    const LONG status = ::RegQueryValueExW(Native(key), Wide(name), nullptr, &nativeType,
                                           static_cast<BYTE*>(data), &nativeSize);
    *size = nativeSize;
    // type is optional and written on success only, unlike size, which is written back whatever
    // the status.
    if (status == ERROR_SUCCESS && type != nullptr) {
        *type = nativeType;
    }
    return static_cast<RegistryStatus>(status);
}

void RegistryStore::KeyClose(RegistryKey key) const noexcept {
    if (key != nullptr) {
        ::RegCloseKey(Native(key));
    }
}

std::string RegistryFilePath() {
    return "(the system registry)";
}

} // namespace qvcpu::platform
