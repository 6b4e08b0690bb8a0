// platform/dynamic_module_linux.cpp - dynamic modules on Linux, through dlopen.
#include "platform/dynamic_module.h"
#include "platform/module_file_check.h"

#include "support/utf_codec.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace qvcpu::platform {

bool ModulePathIsAbsolute(std::u16string_view path) noexcept {
    return !path.empty() && (path.front() == u'/' || path.front() == u'\\');
}

namespace {

// path as the system loader takes it, or empty: UTF-8 with slashes for backslashes, and
// holding a separator, without which the loader would search for the file.
std::string NativePath(std::u16string_view path) noexcept {
    std::string native;
    try {
        if (Utf16AppendAsUtf8(path, native) != std::u16string_view::npos) {
            return {}; // an unpaired surrogate names no file
        }
    } catch (...) {
        return {}; // no memory: nothing to load
    }
    std::replace(native.begin(), native.end(), '\\', '/');
    if (native.find('/') == std::string::npos) {
        return {};
    }
    return native;
}

} // namespace

ModuleFileState ModuleFileAt(std::u16string_view path) noexcept {
    const std::string native = NativePath(path);
    return native.empty() ? ModuleFileState::kMissing : ModuleFileExamine(native.c_str());
}

ModuleHandle ModuleLoad(std::u16string_view path) noexcept {
    const std::string native = NativePath(path);
    if (native.empty() || !ModuleFileIsComplete(native.c_str())) {
        return nullptr;
    }
    return ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
}

ModuleHandle ModuleLoadExplained(const std::string& path, std::string& why) {
    struct stat status {};
    // A missing file is left to the loader, whose message names it.
    if (path.find('/') != std::string::npos && ::stat(path.c_str(), &status) == 0 &&
        !ModuleFileIsComplete(path.c_str())) {
        why = kIncompleteModule;
        return nullptr;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        why = error != nullptr ? error : "unknown error";
    }
    return handle;
}

ModuleEntry ModuleEntryFind(ModuleHandle module, const char* name) noexcept {
    if (module == nullptr) {
        return nullptr;
    }
    // POSIX guarantees that a function's address survives the round trip through void*.
    return reinterpret_cast<ModuleEntry>(::dlsym(module, name));
}

void ModuleUnload(ModuleHandle module) noexcept {
    if (module != nullptr) {
        ::dlclose(module);
    }
}

} // namespace qvcpu::platform
