// tests/codegen/support/codegen_test_support.h - temporary module installations for tests.
//
// Tests of the gate and of the CPU kind that uses it build a real installation: module
// files in a CodeGenerator/ folder under an install path, and a registry file that names
// them. On Linux QVCPU_REGISTRY points the plug-in at that file. On Windows the plug-in
// reads the registry itself, so the file in use is imported into it (keys below
// HKEY_LOCAL_MACHINE\SOFTWARE\KELDORANTH, removed again after): both platforms test the
// same fixtures. Link qvcg_test_support to get these helpers, the scriptable module's
// control (scripted_module.h) and the module paths as definitions:
//   QVCG_SCRIPTED_MODULE_PATH                the scriptable module
//   QVCG_SCRIPTED_NO_OBJECT_NEW_MODULE_PATH  the same without ObjectNew
//   QVCG_SCRIPTED_PARTIAL_MODULE_PATH        the same without ObjectDelete, CheckEDeviceRange
//   QVCG_REFERENCE_MODULE_PATH               the reference module (when it is built)
//   QVCG_REFERENCE_INSTALL_PATH              install path holding CodeGenerator/ with it
//   QVCG_SAMPLE_REGISTRY_PATH                a registry naming the reference module thrice
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvcpu::testing {

// A fresh directory under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
};

// Key paths and value names the gate reads, for tests that write their own files.
inline constexpr std::u16string_view kCurrentVersionKey =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CurrentVersion";
inline constexpr std::u16string_view kWGeneratorKey =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorW";
inline constexpr std::u16string_view kJzwGeneratorKey =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorWJZW";
inline constexpr std::u16string_view kPkGeneratorKey =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CodeGeneratorWPK";

// The values the gate reads; a key whose value is unset is left out of the file.
struct RegistryLayout {
    std::optional<std::u16string> installPath; // CurrentVersion\InstallPath
    std::optional<std::u16string> wName;       // CodeGeneratorW\CodeGeneratorName
    std::optional<std::u16string> jzwName;     // CodeGeneratorWJZW\CodeGeneratorName
    std::optional<std::u16string> pkName;      // CodeGeneratorWPK\CodeGeneratorName
};

// A "..." registry text with \ and " escaped.
std::u16string RegistryQuote(std::u16string_view text);

// Registry editor text (version 5 header, CRLF lines) holding layout.
std::u16string RegistryText(const RegistryLayout& layout);

enum class RegistryEncoding { kUtf8, kUtf8Bom, kUtf16LeBom };

// Writes text to path in encoding (the editor's own export is UTF-16LE with BOM). On
// Windows a file that a ScopedRegistryPath has in use is imported again, replacing the
// keys of the one before.
void RegistryFileWrite(const std::filesystem::path& path, std::u16string_view text,
                       RegistryEncoding encoding = RegistryEncoding::kUtf8);

// Removes the file at path; on Windows, when it is the file in use, its keys go too.
void RegistryFileRemove(const std::filesystem::path& path);

// Writes bytes to path unchanged.
void FileWrite(const std::filesystem::path& path, std::string_view bytes);

// Makes path the registry file in use for the object's lifetime and restores the one before
// after: on Linux through QVCPU_REGISTRY, on Windows by importing the file with the
// registry editor (a missing file leaves no keys). Throws std::runtime_error when an
// import fails.
class ScopedRegistryPath {
public:
    explicit ScopedRegistryPath(const std::filesystem::path& path);
    ScopedRegistryPath(const ScopedRegistryPath&) = delete;
    ScopedRegistryPath& operator=(const ScopedRegistryPath&) = delete;
    ~ScopedRegistryPath();

private:
    std::optional<std::filesystem::path> previous;
};

// An install path as the registry holds it: Windows separators and a trailing backslash
// ("/tmp/x" becomes "\tmp\x\", which the gate on Linux turns back into slashes; on
// Windows "C:\x" becomes "C:\x\").
std::u16string InstallPathText(const std::filesystem::path& root);

// Copies module to root/CodeGenerator/name (a file of its own, so the loader treats it as a
// module of its own) and returns the copy's path.
std::filesystem::path ModuleInstall(const std::filesystem::path& root,
                                    const std::filesystem::path& module,
                                    const std::filesystem::path& name);

enum class Generator { kW, kJzw, kPk };

// The file name ScopedInstallation gives a generator's module: w, jzw or pk with the
// system's module suffix (.so, .dll).
std::u16string ModuleName(Generator generator);

// True while the process has the module file at path loaded; never loads it. (dlopen with
// RTLD_NOLOAD on Linux, GetModuleHandleW on Windows.)
bool ModuleMapped(const std::filesystem::path& path);

// Module files for the three generators; an empty path names a file that does not exist.
struct GeneratorModules {
    std::filesystem::path w;
    std::filesystem::path jzw;
    std::filesystem::path pk;
};

// A complete temporary installation: each given module copied into CodeGenerator/ under a
// fresh install path (as ModuleName of its generator, so every generator has a module
// instance of its own), and a registry file naming them, in use while the object lives.
class ScopedInstallation {
public:
    explicit ScopedInstallation(const GeneratorModules& modules);
    // Every generator gets a copy of the same module file.
    explicit ScopedInstallation(const std::filesystem::path& module)
        : ScopedInstallation(GeneratorModules{module, module, module}) {}

    const std::filesystem::path& InstallRoot() const { return dir.Path(); }
    // The copy the generator's key names (it may not exist); pass it to ScriptedModule.
    std::filesystem::path ModulePath(Generator generator) const;
    std::filesystem::path RegistryPath() const { return dir.Path() / "registry.reg"; }

private:
    TempDir dir;
    std::optional<ScopedRegistryPath> registry;
};

} // namespace qvcpu::testing
