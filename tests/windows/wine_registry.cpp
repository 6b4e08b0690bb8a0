// tests/windows/wine_registry.cpp - registry fixtures for the tests that run under Wine.
#include "wine_registry.h"

#include <windows.h>

namespace qvcpu::wine {

// Sets up and clears registry fixtures under HKEY_LOCAL_MACHINE, importing whole files through a
// regedit child process and writing single values through the registry API. An import reports
// failure as text and success as an empty string, while the key and value helpers return a bool.
// Widen converts twice, first for the length and then for the characters, and gives an empty
// string for empty input or a failed conversion.
std::wstring Widen(std::string_view text) {
    std::wstring wide;
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length > 0) {
        wide.resize(static_cast<std::size_t>(length));
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              length);
    }
    return wide;
}

std::string RegistryImport(const std::string& path) {
    // The quotes keep a path with spaces together as one argument.
    std::wstring command = L"regedit.exe /S \"" + Widen(path) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to its command line, so it gets the string's own mutable buffer.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return "cannot start regedit: error " + std::to_string(::GetLastError());
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    // Starts as a failure, so an exit code that cannot be read is not taken for success.
    DWORD exitCode = 1;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return exitCode == 0 ? std::string()
                         : "regedit /S " + path + " exited with " + std::to_string(exitCode);
}

void RegistryRemove() {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kFixtureRoot);
}

bool RegistryKeyExists(const wchar_t* subKey) {
    HKEY key = nullptr;
    // Any failure to open counts as absent, a denied access included.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(key);
    return true;
}

namespace {

bool ValueWrite(const wchar_t* subKey, const wchar_t* name, DWORD type, const void* data,
                DWORD size) {
    HKEY key = nullptr;
    // Opens the key if it exists and otherwise creates it with its missing parents, so repeated
    // calls can add values to one key.
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG status = ::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

} // namespace

bool RegistryTextWrite(const wchar_t* subKey, const wchar_t* name, std::wstring_view text) {
    // A view need not end in a null, but the stored REG_SZ data should, so the text is copied and
    // its terminator counted: "abc" is written as (3 + 1) * 2 = 8 bytes.
    const std::wstring terminated(text);
    return ValueWrite(subKey, name, REG_SZ, terminated.c_str(),
                      static_cast<DWORD>((terminated.size() + 1) * sizeof(wchar_t)));
}

bool RegistryDwordWrite(const wchar_t* subKey, const wchar_t* name, std::uint32_t value) {
    const DWORD native = value;
    return ValueWrite(subKey, name, REG_DWORD, &native, sizeof(native));
}

} // namespace qvcpu::wine
