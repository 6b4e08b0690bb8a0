// tools/host/plugin_host.cpp - loading of the plug-in: dlopen on Linux, LoadLibraryW on
// Windows.
#include "host/plugin_host.h"

#include "platform/module_file_check.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace qvcpu {
namespace {

// Why a module file that the check refused is not loaded: a file cut short would fault the
// process when the loader touches a segment past its end.
constexpr const char* kIncompleteModule =
    "not a complete module file (a segment runs past the end of the file, or it is not a "
    "regular file in the loader's format); it is not loaded";

// A path with a directory part names one file; a bare name is searched for by the loader,
// which alone knows where it looks, so only a path is checked before loading.
bool NamesAFile(const std::string& path) noexcept {
#if defined(_WIN32)
    return path.find_first_of("/\\") != std::string::npos;
#else
    return path.find('/') != std::string::npos;
#endif
}

#if defined(_WIN32)
// The error number and the system's text for it, without its line end.
std::string WindowsErrorText(DWORD code) {
    std::string why = "LoadLibraryW error " + std::to_string(code);
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    if (length > 0 && text != nullptr) {
        std::string message(text, length);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                    message.back() == ' ' || message.back() == '.')) {
            message.pop_back();
        }
        if (!message.empty()) {
            why += ": " + message;
        }
    }
    if (text != nullptr) {
        ::LocalFree(text);
    }
    return why;
}

// Whether the module file at path (wide: the same path in UTF-16) may be handed to the
// loader; a file that does not exist is left to the loader's own message.
bool WholeModule(const std::string& path, const wchar_t* wide) noexcept {
    if (!NamesAFile(path) || ::GetFileAttributesW(wide) == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    return platform::ModuleFileIsComplete(wide);
}

// The path is UTF-8; an unconvertible path gives an empty name, which fails to load.
void* LibraryOpen(const std::string& path, std::string& why) {
    std::wstring wide;
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                             static_cast<int>(path.size()), nullptr, 0);
    if (length > 0) {
        wide.resize(static_cast<std::size_t>(length));
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                              static_cast<int>(path.size()), wide.data(), length);
    }
    if (!WholeModule(path, wide.c_str())) {
        why = kIncompleteModule;
        return nullptr;
    }
    HMODULE module = ::LoadLibraryW(wide.c_str());
    if (module == nullptr) {
        why = WindowsErrorText(::GetLastError());
    }
    return module;
}
void* LibrarySymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}
void LibraryClose(void* handle) {
    ::FreeLibrary(static_cast<HMODULE>(handle));
}
#else
// Whether a file exists at path, so that a missing one is left to the loader's own message.
bool Exists(const char* path) noexcept {
    struct stat status {};
    return ::stat(path, &status) == 0;
}

void* LibraryOpen(const std::string& path, std::string& why) {
    if (NamesAFile(path) && Exists(path.c_str()) && !platform::ModuleFileIsComplete(path.c_str())) {
        why = kIncompleteModule;
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        why = error != nullptr ? error : "unknown error";
    }
    return handle;
}
void* LibrarySymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}
void LibraryClose(void* handle) {
    dlclose(handle);
}
#endif

template <class Fn>
bool Resolve(void* handle, const char* name, Fn& fn, std::string& error) {
    fn = reinterpret_cast<Fn>(LibrarySymbol(handle, name));
    if (fn == nullptr) {
        error = std::string("export ") + name + " is missing";
        return false;
    }
    return true;
}

} // namespace

PluginHost::PluginHost(const std::string& path) {
    std::string why;
    void* handle = LibraryOpen(path, why);
    if (handle == nullptr) {
        error_ = "cannot load plug-in " + path + ": " + why;
        return;
    }
    const bool all =
        Resolve(handle, "CommunicationCPUH", CommunicationCPUH, error_) &&
        Resolve(handle, "CommunicationCPUHVP", CommunicationCPUHVP, error_) &&
        Resolve(handle, "CommunicationCPUHVQ", CommunicationCPUHVQ, error_) &&
        Resolve(handle, "DeleteCPU", DeleteCPU, error_) &&
        Resolve(handle, "DeviceConvert", DeviceConvert, error_) &&
        Resolve(handle, "RadixConvert", RadixConvert, error_) &&
        Resolve(handle, "DeviceCheckConvert", DeviceCheckConvert, error_) &&
        Resolve(handle, "DeviceCheckConvertEX", DeviceCheckConvertEX, error_) &&
        Resolve(handle, "DeviceConvertEX", DeviceConvertEX, error_) &&
        Resolve(handle, "DeviceCheckTableMake2", DeviceCheckTableMake2, error_) &&
        Resolve(handle, "DeviceCheckTableMake", DeviceCheckTableMake, error_) &&
        Resolve(handle, "DevicePointTableSizeGet", DevicePointTableSizeGet, error_) &&
        Resolve(handle, "DevicePointTableAddressGet", DevicePointTableAddressGet, error_) &&
        Resolve(handle, "DevicePointTableGet", DevicePointTableGet, error_) &&
        Resolve(handle, "WorkDeviceTableMake", WorkDeviceTableMake, error_) &&
        Resolve(handle, "DeviceSequenceConvert", DeviceSequenceConvert, error_) &&
        Resolve(handle, "WorkDeviceConvert", WorkDeviceConvert, error_) &&
        Resolve(handle, "DeviceSizeCheckConvert", DeviceSizeCheckConvert, error_) &&
        Resolve(handle, "WorkDeviceTableRead", WorkDeviceTableRead, error_) &&
        Resolve(handle, "GetNopCodeData", GetNopCodeData, error_) &&
        Resolve(handle, "SetCpuData", SetCpuData, error_) &&
        Resolve(handle, "DeviceCheckConvertNoRangeCheck", DeviceCheckConvertNoRangeCheck, error_) &&
        Resolve(handle, "DeviceCheckConvertNoRangeCheckEX", DeviceCheckConvertNoRangeCheckEX,
                error_);
    if (!all) {
        error_ = "plug-in " + path + ": " + error_;
        LibraryClose(handle);
        return;
    }
    handle_ = handle;
}

PluginHost::~PluginHost() {
    if (handle_ != nullptr) {
        LibraryClose(handle_);
    }
}

} // namespace qvcpu
