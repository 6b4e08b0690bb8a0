// tests/platform/dynamic_module_test.cpp - loading modules by Windows-style UTF-16 paths.
//
// The scriptable module serves as a real module file to load.
#include "platform/dynamic_module.h"

#include "codegen_test_support.h"

#include <gtest/gtest.h>

namespace qvcpu::platform {
namespace {

TEST(DynamicModuleTest, LoadsByABackslashPathAndFindsEntryPoints) {
    testing::TempDir dir;
    testing::ModuleInstall(dir.Path(), QVCG_SCRIPTED_MODULE_PATH, "m.so");
    const std::u16string path = testing::InstallPathText(dir.Path()) + u"CodeGenerator\\m.so";
    ASSERT_NE(path.find(u'\\'), std::u16string::npos);

    ModuleHandle module = ModuleLoad(path);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(ModuleEntryFind(module, "ObjectNew"), nullptr);
    EXPECT_EQ(ModuleEntryFind(module, "NoSuchEntry"), nullptr);
    ModuleUnload(module);
}

TEST(DynamicModuleTest, FailuresAnswerNull) {
    testing::TempDir dir;
    const std::u16string missing = testing::InstallPathText(dir.Path()) + u"absent.so";
    EXPECT_EQ(ModuleLoad(missing), nullptr);
    // An unpaired surrogate names no file, not even the one that U+FFFD in its place names.
    testing::ModuleInstall(dir.Path(), QVCG_SCRIPTED_MODULE_PATH, "\xEF\xBF\xBD.so");
    const std::u16string folder = testing::InstallPathText(dir.Path()) + u"CodeGenerator\\";
    ModuleHandle replaced = ModuleLoad(folder + u"\uFFFD.so");
    EXPECT_NE(replaced, nullptr);
    ModuleUnload(replaced);
    EXPECT_EQ(ModuleLoad(folder + char16_t{0xD800} + u".so"), nullptr);
    EXPECT_EQ(ModuleFileAt(folder + char16_t{0xD800} + u".so"), ModuleFileState::kMissing);
    EXPECT_EQ(ModuleEntryFind(nullptr, "ObjectNew"), nullptr);
    ModuleUnload(nullptr);
}

} // namespace
} // namespace qvcpu::platform
