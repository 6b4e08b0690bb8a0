// tests/platform/module_path_win32_test.cpp - the Win32 module path rules, under Wine.
//
// What counts as an absolute path on Windows, and which files the module file check lets
// LoadLibraryW see: a regular file, named with or without the ".dll" the loader adds.
#include "platform/dynamic_module.h"
#include "platform/module_file_check.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace qvcpu::platform {
namespace {

struct AbsoluteRow {
    std::u16string_view path;
    bool absolute;
};

TEST(ModulePathWin32Test, AbsoluteMeansADriveOrAShare) {
    const AbsoluteRow rows[] = {
        {u"C:\\Program Files\\x\\", true},
        {u"c:/x/", true},
        {u"\\\\server\\share\\", true},
        {u"//server/share/", true},
        {u"", false},
        {u"\\x\\", false},
        {u"C:x\\", false},
        {u"x\\", false},
        {u".\\", false},
        {u"1:\\x\\", false},
        {u" C:\\x\\", false},
    };
    for (const AbsoluteRow& row : rows) {
        EXPECT_EQ(ModulePathIsAbsolute(row.path), row.absolute)
            << std::string(row.path.begin(), row.path.end());
    }
}

std::wstring Wide(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

TEST(ModulePathWin32Test, OnlyARegularFileIsAModule) {
    const std::wstring module = Wide(QVCG_REFERENCE_MODULE_PATH);
    ASSERT_TRUE(module.ends_with(L".dll"));
    EXPECT_TRUE(ModuleFileIsComplete(module.c_str()));
    // LoadLibraryW adds the extension to a name without one, and so does the check.
    const std::wstring withoutExtension = module.substr(0, module.size() - 4);
    EXPECT_TRUE(ModuleFileIsComplete(withoutExtension.c_str()));
    EXPECT_FALSE(ModuleFileIsComplete((module + L".absent").c_str()));
    const std::wstring folder = module.substr(0, module.find_last_of(L"/\\"));
    EXPECT_FALSE(ModuleFileIsComplete(folder.c_str()));
    EXPECT_EQ(ModuleLoad(std::u16string(folder.begin(), folder.end())), nullptr);
}

TEST(ModulePathWin32Test, HostLoadExplainsItsRefusals) {
    std::string why;
    const std::string absent = std::string(QVCG_REFERENCE_MODULE_PATH) + ".absent";
    EXPECT_EQ(ModuleLoadExplained(absent, why), nullptr);
    EXPECT_EQ(why.rfind("LoadLibraryW error ", 0), 0u) << why;

    const std::string module = QVCG_REFERENCE_MODULE_PATH;
    const std::string folder = module.substr(0, module.find_last_of("/\\"));
    why.clear();
    EXPECT_EQ(ModuleLoadExplained(folder, why), nullptr);
    EXPECT_EQ(why, kIncompleteModule);

    why.clear();
    ModuleHandle loaded = ModuleLoadExplained(module, why);
    ASSERT_NE(loaded, nullptr) << why;
    EXPECT_NE(ModuleEntryFind(loaded, "ObjectNew"), nullptr);
    ModuleUnload(loaded);
}

} // namespace
} // namespace qvcpu::platform
