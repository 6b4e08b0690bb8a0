// platform/dynamic_module_win32.cpp - dynamic modules on Windows, through LoadLibraryW.
//
// Registry paths are already in Windows form, so the path is handed over as it stands,
// copied only to give it the terminating NUL that LoadLibraryW needs.
#include "platform/dynamic_module.h"

#include <windows.h>

#include <string>

namespace qvcpu::platform {

ModuleHandle ModuleLoad(std::u16string_view path) noexcept {
    std::wstring native;
    try {
        native.assign(path.begin(), path.end());
    } catch (...) {
        return nullptr; // no memory for the copy: nothing to load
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
