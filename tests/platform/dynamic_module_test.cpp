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
    const char16_t unpaired[] = {u'/', 0xD800, u'x', 0};
    EXPECT_EQ(ModuleLoad(unpaired), nullptr);
    EXPECT_EQ(ModuleEntryFind(nullptr, "ObjectNew"), nullptr);
    ModuleUnload(nullptr);
}

} // namespace
} // namespace qvcpu::platform
