// tests/codegen/module_install_test.cpp - which module files the HVQ factory will load.
//
// Through the exports, as a host makes an HVQ object: a module is loaded only from the
// CodeGenerator folder of an absolute install path, and only when its file is whole.
#include "frame/host_support.h"

#include <codegen_test_support.h>
#include <module_image.h>
#include <scripted_module.h>

#include <qvcpu/convert_request.h>
#include <qvcpu/result_codes.h>

#include <unistd.h>

#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace qvcpu::testing {
namespace {

namespace fs = std::filesystem;

// CPU types for which the gate selects the W and the PK generator.
constexpr std::uint32_t kWCpuType = 0x0041;
constexpr std::uint32_t kPkCpuType = 0x1011;

// One registry situation: the install path and W module name it holds, where the module
// file lies (relative to a fresh folder, which is also the working directory while the
// factory runs), and whether the factory loads it.
struct InstallRow {
    const char* label;
    std::u16string installPath; // "<root>" is replaced by the fresh folder
    std::u16string name;
    fs::path plantedAt;
    bool loads;
};

void PrintTo(const InstallRow& row, std::ostream* os) {
    *os << row.label;
}

class ModuleInstallTest : public ::testing::TestWithParam<InstallRow> {};

TEST_P(ModuleInstallTest, LoadsOnlyFromTheInstallationsOwnFolder) {
    const InstallRow& row = GetParam();
    TempDir dir;
    const fs::path planted = dir.Path() / row.plantedAt;
    fs::create_directories(planted.parent_path());
    fs::copy_file(QVCG_SCRIPTED_MODULE_PATH, planted);
    const scripted::ScriptedModule module(planted);

    std::u16string installPath = row.installPath;
    if (installPath.starts_with(u"<root>")) {
        installPath.replace(0, 6, InstallPathText(dir.Path()));
    }
    const fs::path registry = dir.Path() / "registry.reg";
    RegistryFileWrite(registry, RegistryText({installPath, row.name, std::nullopt, std::nullopt}));
    ScopedRegistryPath env(registry);

    const fs::path workingDirectory = fs::current_path();
    fs::current_path(dir.Path());
    {
        const CpuObject cpu(Kind::HVQ);
        fs::current_path(workingDirectory);
        ASSERT_TRUE(cpu);
        EXPECT_EQ(scripted::CallsOf(module->Calls(), scripted::Call::kObjectNew).size(),
                  row.loads ? 1u : 0u)
            << row.label;
    }
    fs::current_path(workingDirectory);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ModuleInstallTest,
    ::testing::Values(InstallRow{"absolute install path and a plain name", u"<root>install\\",
                                 u"w.so", "install/CodeGenerator/w.so", true},
                      InstallRow{"empty install path", u"", u"w.so", "CodeGenerator/w.so", false},
                      InstallRow{"relative install path", u"install\\", u"w.so",
                                 "install/CodeGenerator/w.so", false},
                      InstallRow{"the working directory as install path", u".\\", u"w.so",
                                 "CodeGenerator/w.so", false},
                      InstallRow{"name with a backslash", u"<root>install\\", u"sub\\w.so",
                                 "install/CodeGenerator/sub/w.so", false},
                      InstallRow{"name with a slash", u"<root>install\\", u"sub/w.so",
                                 "install/CodeGenerator/sub/w.so", false},
                      InstallRow{"name that climbs out of the folder", u"<root>install\\",
                                 u"..\\outside\\w.so", "install/outside/w.so", false},
                      InstallRow{"name holding two dots", u"<root>install\\", u"w..so",
                                 "install/CodeGenerator/w..so", false}),
    [](const ::testing::TestParamInfo<InstallRow>& info) {
        std::string name;
        for (const char* c = info.param.label; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

#ifdef QVCG_REFERENCE_MODULE_PATH

// What the child of the cut-module test found, as its exit status.
enum Outcome : int {
    kAsExpected = 0,
    kNoObject = 1,
    kWholeModuleRefused = 2,
    kCutModuleServed = 3,
};

// Makes an HVQ object over the installation in use and converts D100 through the PK
// generator (whole) and the W generator (cut short).
int ConvertThroughEachGenerator() {
    const CpuObject cpu(Kind::HVQ);
    if (!cpu) {
        return kNoObject;
    }
    Plugin().DeviceCheckTableMake2(cpu.get(), nullptr, kPkCpuType);
    CString text(u"D100");
    Edevcode record{};
    std::int32_t count = 1;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    RequestWords words;
    DeviceConvertRequest request =
        TextRequest(words, kDeviceCodeConvert, &text, &record, &count, &size, &number);
    if (Plugin().DeviceConvert(cpu.get(), &request) != kOk) {
        return kWholeModuleRefused;
    }
    Plugin().DeviceCheckTableMake2(cpu.get(), nullptr, kWCpuType);
    if (Plugin().DeviceConvert(cpu.get(), &request) == kOk) {
        return kCutModuleServed;
    }
    return kAsExpected;
}

// A registry that names a cut copy of the reference module: the factory, which would map
// it and die of SIGBUS, leaves that generator unloaded and loads the whole one. Each cut
// runs in a child, so a fault shows as its signal.
TEST(CutModuleTest, FactoryLeavesACutModuleUnloaded) {
    const std::string module = FileRead(QVCG_REFERENCE_MODULE_PATH);
    const std::size_t loadEnd = LoadEnd(module);
    ASSERT_GT(loadEnd, std::size_t{20480});
    for (const std::size_t cut : {std::size_t{20480}, loadEnd - 1}) {
        TempDir dir;
        const fs::path cutModule = dir.Path() / "cut.so";
        FileWrite(cutModule, std::string_view(module).substr(0, cut));
        const ScopedInstallation installation(
            GeneratorModules{cutModule, cutModule, QVCG_REFERENCE_MODULE_PATH});
        EXPECT_EXIT(std::_Exit(ConvertThroughEachGenerator()), ::testing::ExitedWithCode(0), "")
            << "module cut at " << cut << " of " << module.size() << " bytes";
    }
}

#endif

} // namespace
} // namespace qvcpu::testing
