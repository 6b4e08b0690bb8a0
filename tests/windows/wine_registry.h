// tests/windows/wine_registry.h - registry fixtures for the tests that run under Wine.
//
// The plug-in reads HKEY_LOCAL_MACHINE, so the tests write their fixtures there and remove
// them after: either a registry editor file imported with `regedit /S`, as an installer
// would, or single values written with RegSetValueExW. Everything goes below
// HKEY_LOCAL_MACHINE\SOFTWARE\KELDORANTH, which RegistryRemove deletes as a whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvcpu::wine {

// The root of every key the tests write, relative to HKEY_LOCAL_MACHINE.
inline constexpr const wchar_t* kFixtureRoot = L"SOFTWARE\\KELDORANTH";

// Imports a registry editor file (path in UTF-8) with `regedit /S`. Returns an empty
// string on success, else what went wrong.
std::string RegistryImport(const std::string& path);

// Deletes kFixtureRoot with all its subkeys; a missing root is not an error.
void RegistryRemove();

// True when HKEY_LOCAL_MACHINE\subKey exists.
bool RegistryKeyExists(const wchar_t* subKey);

// Writes a REG_SZ (the text and its NUL) or REG_DWORD value, creating the key; true on
// success.
bool RegistryTextWrite(const wchar_t* subKey, const wchar_t* name, std::wstring_view text);
bool RegistryDwordWrite(const wchar_t* subKey, const wchar_t* name, std::uint32_t value);

// UTF-8 to UTF-16, for the paths that the build passes in as definitions.
std::wstring Widen(std::string_view text);

} // namespace qvcpu::wine
