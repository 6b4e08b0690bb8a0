// tests/codegen/support/codegen_test_support.cpp - temporary module installations for tests.
//
// Files are written for real and QVCPU_REGISTRY is set for real, so the code under test
// reads them exactly as an installation would be read.
#include "codegen_test_support.h"

#include <utf8cpp/utf8.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace qvcpu::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qvcg-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path = pattern;
}

TempDir::~TempDir() {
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
        bytes += utf8::utf16to8(text);
        break;
    case RegistryEncoding::kUtf16LeBom:
        bytes = "\xFF\xFE";
        for (char16_t unit : text) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        break;
    }
    FileWrite(path, bytes);
}

ScopedRegistryPath::ScopedRegistryPath(const fs::path& path) {
    if (const char* old = std::getenv("QVCPU_REGISTRY")) {
        previous = old;
    }
    ::setenv("QVCPU_REGISTRY", path.c_str(), 1);
}

ScopedRegistryPath::~ScopedRegistryPath() {
    if (previous) {
        ::setenv("QVCPU_REGISTRY", previous->c_str(), 1);
    } else {
        ::unsetenv("QVCPU_REGISTRY");
    }
}

std::u16string InstallPathText(const fs::path& root) {
    std::u16string text = utf8::utf8to16(root.string());
    for (char16_t& unit : text) {
        if (unit == u'/') {
            unit = u'\\';
        }
    }
    if (text.empty() || text.back() != u'\\') {
        text += u'\\';
    }
    return text;
}

fs::path ModuleInstall(const fs::path& root, const fs::path& module, const std::string& name) {
    const fs::path folder = root / "CodeGenerator";
    fs::create_directories(folder);
    const fs::path copy = folder / name;
    fs::copy_file(module, copy, fs::copy_options::overwrite_existing);
    return copy;
}

namespace {
const char* ModuleFileName(Generator generator) {
    switch (generator) {
    case Generator::kW:
        return "w.so";
    case Generator::kJzw:
        return "jzw.so";
    case Generator::kPk:
        return "pk.so";
    }
    return "";
}
} // namespace

ScopedInstallation::ScopedInstallation(const GeneratorModules& modules) {
    const std::pair<Generator, const fs::path*> given[] = {{Generator::kW, &modules.w},
                                                           {Generator::kJzw, &modules.jzw},
                                                           {Generator::kPk, &modules.pk}};
    for (const auto& [generator, module] : given) {
        if (!module->empty()) {
            ModuleInstall(dir.Path(), *module, ModuleFileName(generator));
        }
    }
    RegistryLayout layout;
    layout.installPath = InstallPathText(dir.Path());
    layout.wName = utf8::utf8to16(ModuleFileName(Generator::kW));
    layout.jzwName = utf8::utf8to16(ModuleFileName(Generator::kJzw));
    layout.pkName = utf8::utf8to16(ModuleFileName(Generator::kPk));
    RegistryFileWrite(RegistryPath(), RegistryText(layout));
    registry.emplace(RegistryPath());
}

fs::path ScopedInstallation::ModulePath(Generator generator) const {
    return dir.Path() / "CodeGenerator" / ModuleFileName(generator);
}

} // namespace qvcpu::testing
