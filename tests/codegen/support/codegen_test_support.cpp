// tests/codegen/support/codegen_test_support.cpp - temporary module installations for tests.
//
// Files are written for real and QVCPU_REGISTRY is set for real (on Windows: the registry
// is written for real), so the code under test reads them exactly as an installation would
// be read.
#include "codegen_test_support.h"

#if defined(_WIN32)
#include "wine_registry.h"

#include <windows.h>
#else
#include <utf8cpp/utf8.h>

#include <dlfcn.h>
#endif

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qvcpu::testing {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
// Utf8 below reinterprets char16_t units as wchar_t for the Windows API, which only works while
// both have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

// Converts in two passes: the first call, given no buffer, answers the byte count, and the second
// fills the string. Empty text or a failed conversion gives a length of 0 and so an empty string.
std::string Utf8(std::u16string_view text) {
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(text.size());
    std::string bytes;
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    if (length > 0) {
        bytes.resize(static_cast<std::size_t>(length));
        ::WideCharToMultiByte(CP_UTF8, 0, wide, units, bytes.data(), length, nullptr, nullptr);
    }
    return bytes;
}

// The registry file in use, which the registry below wine::kFixtureRoot mirrors.
std::optional<fs::path>& RegistryInUse() {
    // One value for the whole process, created on first use. ScopedRegistryPath sets it, and the
    // file helpers below consult it to decide whether the registry must follow a change.
    static std::optional<fs::path> path;
    return path;
}

// Compares the normalised spelling only, without touching the disk, so it also works for a file
// already deleted. Two different spellings through a symbolic link do not match.
bool IsInUse(const fs::path& path) {
    return RegistryInUse() && RegistryInUse()->lexically_normal() == path.lexically_normal();
}

// Replaces the fixture keys with those of the file in use; empty on success.
std::string RegistrySync() {
    // Remove before importing: an import only adds or overwrites, so a key the new file leaves out
    // would otherwise survive from the previous one.
    wine::RegistryRemove();
    if (!RegistryInUse() || !fs::exists(*RegistryInUse())) {
        return {};
    }
    return wine::RegistryImport(Utf8(RegistryInUse()->u16string()));
}
#else
std::string Utf8(std::u16string_view text) {
    return utf8::utf16to8(text);
}
#endif

} // namespace

#if defined(_WIN32)
TempDir::TempDir() {
    // A name nobody else holds: create_directory fails on one that exists.
    const fs::path base = fs::temp_directory_path();
    const unsigned process = ::GetCurrentProcessId();
    // Keeps counting across calls, so folders made by one process differ, while the process id
    // separates test programs running at once.
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path candidate =
            base / ("qvcg-test-" + std::to_string(process) + "-" + std::to_string(serial++));
        // Answers false when the folder already exists, which moves on to the next serial; other
        // errors throw.
        if (fs::create_directory(candidate)) {
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + base.string());
}
#else
TempDir::TempDir() {
    // Must be a modifiable string, because mkdtemp replaces the six X characters in place;
    // afterwards it holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "qvcg-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path = pattern;
}
#endif

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor; whatever
    // cannot be deleted stays behind.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::u16string RegistryQuote(std::u16string_view text) {
    std::u16string quoted = u"\"";
    for (char16_t unit : text) {
        if (unit == u'\\' || unit == u'"') {
            quoted += u'\\';
        }
        quoted += unit;
    }
    return quoted + u"\"";
}

std::u16string RegistryText(const RegistryLayout& layout) {
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n";
    // Only an unset optional drops the key; a set but empty string is still written, as a value of
    // "". The key goes between brackets unescaped, while value name and value are quoted.
    const auto section = [&text](std::u16string_view key, const std::optional<std::u16string>& name,
                                 std::u16string_view valueName) {
        if (!name) {
            return;
        }
        text += u"\r\n[";
        text += key;
        text += u"]\r\n";
        text += RegistryQuote(valueName);
        text += u"=";
        text += RegistryQuote(*name);
        text += u"\r\n";
    };
    section(kCurrentVersionKey, layout.installPath, u"InstallPath");
    section(kWGeneratorKey, layout.wName, u"CodeGeneratorName");
    section(kJzwGeneratorKey, layout.jzwName, u"CodeGeneratorName");
    section(kPkGeneratorKey, layout.pkName, u"CodeGeneratorName");
    return text;
}

void FileWrite(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this check covers it as well as
    // the write.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void RegistryFileWrite(const fs::path& path, std::u16string_view text, RegistryEncoding encoding) {
    std::string bytes;
    switch (encoding) {
    case RegistryEncoding::kUtf8Bom:
        bytes = "\xEF\xBB\xBF";
        [[fallthrough]];
    case RegistryEncoding::kUtf8:
        bytes += Utf8(text);
        break;
    case RegistryEncoding::kUtf16LeBom:
        bytes = "\xFF\xFE";
        // Low byte first: the unit 0x0041 is stored as 41 00.
        for (char16_t unit : text) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        break;
    }
    FileWrite(path, bytes);
#if defined(_WIN32)
    // Runs after the file is written, since the import reads it back from disk.
    if (IsInUse(path)) {
        if (const std::string failure = RegistrySync(); !failure.empty()) {
            throw std::runtime_error(failure);
        }
    }
#endif
}

void RegistryFileRemove(const fs::path& path) {
    // A file that is already gone is no error here.
    fs::remove(path);
#if defined(_WIN32)
    if (IsInUse(path)) {
        wine::RegistryRemove();
    }
#endif
}

#if defined(_WIN32)
// The old path is saved in previous before the body replaces it, so nested objects must end in
// reverse order of creation.
ScopedRegistryPath::ScopedRegistryPath(const fs::path& path) : previous(RegistryInUse()) {
    RegistryInUse() = path;
    if (const std::string failure = RegistrySync(); !failure.empty()) {
        // The destructor does not run for an object whose constructor throws, so the earlier file
        // is put back here.
        RegistryInUse() = previous;
        RegistrySync();
        throw std::runtime_error(failure);
    }
}

ScopedRegistryPath::~ScopedRegistryPath() {
    RegistryInUse() = previous;
    RegistrySync(); // a failed import back leaves no keys, which the next test sees
}
#else
ScopedRegistryPath::ScopedRegistryPath(const fs::path& path) {
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("QVCPU_REGISTRY")) {
        previous = old;
    }
    ::setenv("QVCPU_REGISTRY", path.c_str(), 1);
}

ScopedRegistryPath::~ScopedRegistryPath() {
    // An unset variable is told apart from an empty one, so it ends up unset again.
    if (previous) {
        ::setenv("QVCPU_REGISTRY", previous->c_str(), 1);
    } else {
        ::unsetenv("QVCPU_REGISTRY");
    }
}
#endif

std::u16string InstallPathText(const fs::path& root) {
#if defined(_WIN32)
    std::u16string text = root.u16string();
#else
    std::u16string text = utf8::utf8to16(root.string());
#endif
    for (char16_t& unit : text) {
        if (unit == u'/') {
            unit = u'\\';
        }
    }
    // A root that already ends in a separator gets no second one; an empty root becomes a single
    // backslash.
    if (text.empty() || text.back() != u'\\') {
        text += u'\\';
    }
    return text;
}

fs::path ModuleInstall(const fs::path& root, const fs::path& module, const fs::path& name) {
    const fs::path folder = root / "CodeGenerator";
    fs::create_directories(folder);
    const fs::path copy = folder / name;
    // Installing under the same name again replaces the earlier copy.
    fs::copy_file(module, copy, fs::copy_options::overwrite_existing);
    return copy;
}

std::u16string ModuleName(Generator generator) {
#if defined(_WIN32)
    constexpr std::u16string_view kSuffix = u".dll";
#else
    constexpr std::u16string_view kSuffix = u".so";
#endif
    switch (generator) {
    case Generator::kW:
        // Appends with += because a string plus a string_view has no operator+ in C++20 and
        // earlier.
        return std::u16string(u"w") += kSuffix;
    case Generator::kJzw:
        return std::u16string(u"jzw") += kSuffix;
    case Generator::kPk:
        return std::u16string(u"pk") += kSuffix;
    }
    return {};
}

bool ModuleMapped(const fs::path& path) {
#if defined(_WIN32)
    return ::GetModuleHandleW(path.c_str()) != nullptr;
#else
    // With RTLD_NOLOAD a hit still adds a reference, so the handle is closed again to leave the
    // module's load count as it was.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
#endif
}

// Modules are copied first, then the registry file is written, and only then is it put in use, so
// on Windows the import happens once, in ScopedRegistryPath. Because registry is declared after
// dir, it is destroyed first and the previous registry returns before the folder goes.
ScopedInstallation::ScopedInstallation(const GeneratorModules& modules) {
    const std::pair<Generator, const fs::path*> given[] = {{Generator::kW, &modules.w},
                                                           {Generator::kJzw, &modules.jzw},
                                                           {Generator::kPk, &modules.pk}};
    for (const auto& [generator, module] : given) {
        if (!module->empty()) {
            ModuleInstall(dir.Path(), *module, ModuleName(generator));
        }
    }
    // All three names are written even for a generator without a module, which then points at a
    // file that does not exist.
    RegistryLayout layout;
    layout.installPath = InstallPathText(dir.Path());
    layout.wName = ModuleName(Generator::kW);
    layout.jzwName = ModuleName(Generator::kJzw);
    layout.pkName = ModuleName(Generator::kPk);
    RegistryFileWrite(RegistryPath(), RegistryText(layout));
    registry.emplace(RegistryPath());
}

fs::path ScopedInstallation::ModulePath(Generator generator) const {
    return dir.Path() / "CodeGenerator" / ModuleName(generator);
}

} // namespace qvcpu::testing
