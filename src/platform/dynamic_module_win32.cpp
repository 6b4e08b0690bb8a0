// platform/dynamic_module_win32.cpp - dynamic modules on Windows, through LoadLibraryW.
//
// Registry paths are already in Windows form, so the path is handed over as it stands,
// copied only to give it the terminating NUL that LoadLibraryW needs, once the file has
// been checked.
#include "platform/dynamic_module.h"
#include "platform/module_file_check.h"

#include <windows.h>

#include <string>

namespace qvcpu::platform {

namespace {

bool IsSeparator(char16_t unit) noexcept {
    return unit == u'\\' || unit == u'/';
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
    std::wstring native;
    try {
        native.assign(path.begin(), path.end());
    } catch (...) {
        return ModuleFileState::kMissing;
    }
    return ModuleFileExamine(native.c_str());
}

ModuleHandle ModuleLoad(std::u16string_view path) noexcept {
    std::wstring native;
    try {
        native.assign(path.begin(), path.end());
    } catch (...) {
        return nullptr; // no memory for the copy: nothing to load
    }
    if (!ModuleFileIsComplete(native.c_str())) {
        return nullptr;
    }
    return ::LoadLibraryW(native.c_str());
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
