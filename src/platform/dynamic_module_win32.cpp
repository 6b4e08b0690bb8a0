// platform/dynamic_module_win32.cpp - dynamic modules on Windows, through LoadLibraryW.
//
// Registry paths are already in Windows form, so a path is handed over as it stands once
// the file has been checked.
#include "platform/dynamic_module.h"
#include "platform/file_read.h"
#include "platform/module_file_check.h"

#include "support/utf_codec.h"

#include <windows.h>

#include <optional>
#include <string>

namespace qvcpu::platform {

namespace {

bool IsSeparator(char16_t unit) noexcept {
    return unit == u'\\' || unit == u'/';
}

// path with the terminating NUL that the system's calls need; nothing without memory for it.
std::optional<std::wstring> NativePath(std::u16string_view path) noexcept {
    try {
        return std::wstring(path.begin(), path.end());
    } catch (...) {
        return std::nullopt;
    }
}

// The error number and the system's text for it.
std::string LoadErrorText(DWORD code) {
    const std::string words = SystemErrorText(static_cast<int>(code));
    return "LoadLibraryW error " + std::to_string(code) + (words.empty() ? "" : ": " + words);
}

} // namespace

bool ModulePathIsAbsolute(std::u16string_view path) noexcept {
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        return true; // \\server\share\... or \\?\...
    }
    const char16_t drive = path.empty() ? u'\0' : static_cast<char16_t>(path[0] | 0x20);
    return path.size() >= 3 && drive >= u'a' && drive <= u'z' && path[1] == u':' &&
           IsSeparator(path[2]);
}

ModuleFileState ModuleFileAt(std::u16string_view path) noexcept {
    const std::optional<std::wstring> native = NativePath(path);
    return native ? ModuleFileExamine(native->c_str()) : ModuleFileState::kMissing;
}

ModuleHandle ModuleLoad(std::u16string_view path) noexcept {
    const std::optional<std::wstring> native = NativePath(path);
    return native && ModuleFileIsComplete(native->c_str()) ? ::LoadLibraryW(native->c_str())
                                                           : nullptr;
}

ModuleHandle ModuleLoadExplained(const std::string& path, std::string& why) {
    // An ill-formed path gives an empty name, which loads nothing.
    std::wstring wide;
    if (Utf8AppendAsUtf16(path, wide) != std::string::npos) {
        wide.clear();
    }
    // A missing file is left to the loader, whose message names the cause.
    const bool namesAFile = path.find_first_of("/\\") != std::string::npos;
    if (namesAFile && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !ModuleFileIsComplete(wide.c_str())) {
        why = kIncompleteModule;
        return nullptr;
    }
    const HMODULE module = ::LoadLibraryW(wide.c_str());
    if (module == nullptr) {
        why = LoadErrorText(::GetLastError());
    }
    return module;
}

ModuleEntry ModuleEntryFind(ModuleHandle module, const char* name) noexcept {
    if (module == nullptr) {
        return nullptr;
    }
    // GetProcAddress returns a generic FARPROC; callers cast it to the entry point's type.
    return reinterpret_cast<ModuleEntry>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void ModuleUnload(ModuleHandle module) noexcept {
    if (module != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(module));
    }
}

} // namespace qvcpu::platform
