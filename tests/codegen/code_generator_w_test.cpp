// tests/codegen/code_generator_w_test.cpp - the code-generator gate against real modules.
//
// Every test builds a real installation (module copies in CodeGenerator/, a registry file in
// use) and lets the gate load the scriptable module through the system's loader; the
// module's call log shows what the gate passed.
#include "codegen/code_generator_w.h"
#include "codegen_test_support.h"
#include "platform/task_memory.h"
#include "scripted_module.h"

#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace qvcpu {
namespace {

namespace fs = std::filesystem;
using scripted::Call;
using scripted::CallRecord;
using scripted::CallsOf;
using scripted::ScriptedModule;
using testing::Generator;
using testing::ScopedInstallation;

// CPU types that select each generator.
constexpr std::uint32_t kWType = 0x1018;
constexpr std::uint32_t kJzwType = 0x0213;
// Differs from kWType in the low four bits only, so those bits take part in the choice between PK
// and W.
constexpr std::uint32_t kPkType = 0x1011;

// Object handles the three module copies issue, so a call shows whose object it carries.
constexpr CodeGeneratorObject kWHandle = 100;
constexpr CodeGeneratorObject kJzwHandle = 200;
constexpr CodeGeneratorObject kPkHandle = 300;

// Three distinct copies of the scriptable module as W, JZW and PK, held by the test so
// their logs outlive the gate, with handles 100/200/300 and one journal for all three.
class GateTest : public ::testing::Test {
protected:
    // Must run before a gate is constructed: the gate creates its module objects in its
    // constructor, and the handles, tags and journal have to be in place by then. An empty path in
    // modules leaves that generator without a file.
    void Install(const testing::GeneratorModules& modules = {QVCG_SCRIPTED_MODULE_PATH,
                                                             QVCG_SCRIPTED_MODULE_PATH,
                                                             QVCG_SCRIPTED_MODULE_PATH}) {
        installation.emplace(modules);
        const std::pair<Generator, CodeGeneratorObject> generators[] = {
            {Generator::kW, kWHandle}, {Generator::kJzw, kJzwHandle}, {Generator::kPk, kPkHandle}};
        for (const auto& [generator, handle] : generators) {
            const fs::path path = installation->ModulePath(generator);
            // A generator installed without a file has nothing to control. Its pointer stays null,
            // which a test has to check before it reads that module's log.
            if (fs::exists(path)) {
                Control(generator, handle, path);
            }
        }
    }

    // Takes control of the module copy at path as the generator's, with its handles.
    void Control(Generator generator, CodeGeneratorObject handle, const fs::path& path) {
        // The reference is to the fixture's own pointer, so the assignment also replaces an
        // earlier control. The registry test relies on this when it moves PK to a copy with a
        // longer name.
        auto& module = Module(generator);
        module = std::make_unique<ScriptedModule>(path.string());
        scripted::Script script;
        script.firstHandle = handle;
        (*module)->ScriptSet(script);
        (*module)->TagSet(generator == Generator::kW     ? "W"
                          : generator == Generator::kJzw ? "JZW"
                                                         : "PK");
        (*module)->JournalAttach(&journal);
    }

    // Returns the owning pointer itself, not the module, so that Control can fill it. It is null
    // while the generator has no controlled module.
    std::unique_ptr<ScriptedModule>& Module(Generator generator) {
        return generator == Generator::kW ? w : generator == Generator::kJzw ? jzw : pk;
    }

    // Sets one field of a module's script.
    void ScriptEdit(Generator generator, const std::function<void(scripted::Script&)>& edit) {
        // The whole script is read, edited and written back, so fields that edit leaves alone,
        // such as the first handle, keep their values.
        scripted::Script script = (*Module(generator))->ScriptGet();
        edit(script);
        (*Module(generator))->ScriptSet(script);
    }

    // Members are destroyed in reverse order of declaration, so the controlled modules go before
    // the journal whose address they were given, and the installation with their files goes last.
    // Keep this order.
    std::optional<ScopedInstallation> installation;
    scripted::Journal journal;
    std::unique_ptr<ScriptedModule> w, jzw, pk;
};

// --- Registry rules -------------------------------------------------------------------

// One registry situation and the generators that end up loaded.
struct RegistryRow {
    // The label is both the failure message and, with its punctuation replaced, the name of the
    // test.
    const char* label = "";
    bool writeFile = true;
    testing::RegistryEncoding encoding = testing::RegistryEncoding::kUtf8;
    // Each flag leaves one text out of the registry; dropCurrentVersion is the one for the install
    // path.
    bool dropCurrentVersion = false, dropW = false, dropJzw = false, dropPk = false;
    std::size_t installPathLength = 0; // 0: as it comes; else padded with separators
    // 0 keeps the usual name. The W name is lengthened with leading backslashes, the PK name by
    // giving the module file a longer name.
    std::size_t wNameLength = 0, pkNameLength = 0;
    bool wModuleMissing = false;
    // The expected outcome. All three default to false, so a row names only the generators that
    // should load.
    bool wLoaded = false, jzwLoaded = false, pkLoaded = false;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the label where it would
// otherwise dump the bytes of the row.
void PrintTo(const RegistryRow& row, std::ostream* os) {
    *os << row.label;
}

// Pads a path text to length characters with extra backslashes, which the file system
// takes as one separator.
std::u16string Padded(std::u16string text, std::size_t length, std::size_t at) {
    // A length of 0, or one the text already has or exceeds, changes nothing, so the result can be
    // longer than asked. A text of 3 characters padded to 5 at index 2 gets two backslashes
    // between its second and third characters.
    if (length > text.size()) {
        text.insert(at, length - text.size(), u'\\');
    }
    return text;
}

class GateRegistryTest : public GateTest, public ::testing::WithParamInterface<RegistryRow> {};

// Brings installation and registry into the state of the row, then judges the gate in two ways: by
// what Open answers for a type of each generator, and by how many objects each module was asked to
// create. The second shows that a refused generator was not even started.
TEST_P(GateRegistryTest, LoadsTheGeneratorsTheRegistryAllows) {
    const RegistryRow& row = GetParam();
    // With wModuleMissing the registry still names the W module but no file is there, so the
    // failure lies in loading the module and not in reading the registry.
    Install({row.wModuleMissing ? fs::path() : fs::path(QVCG_SCRIPTED_MODULE_PATH),
             QVCG_SCRIPTED_MODULE_PATH, QVCG_SCRIPTED_MODULE_PATH});

    testing::RegistryLayout layout;
    std::u16string installPath = testing::InstallPathText(installation->InstallRoot());
    // The padding goes in before the last character, so the text keeps its ending and still names
    // the same folder. A refusal is then due to the length alone.
    layout.installPath = Padded(installPath, row.installPathLength, installPath.size() - 1);
    layout.wName = Padded(testing::ModuleName(Generator::kW), row.wNameLength, 0);
    layout.jzwName = testing::ModuleName(Generator::kJzw);
    if (row.pkNameLength != 0) {
        // A long name is still one file name of the folder: the module is copied under it.
        std::u16string name = testing::ModuleName(Generator::kPk);
        // Fills the front with the letter p up to the wanted length. pkNameLength must not be
        // below the length of the usual name, or the unsigned subtraction wraps round.
        name.insert(0, row.pkNameLength - name.size(), u'p');
        // ModuleInstall runs first, as an argument, and gives the path of the new copy. Control
        // then replaces the PK module, so the log examined at the end belongs to the file that the
        // registry names.
        Control(Generator::kPk, kPkHandle,
                testing::ModuleInstall(installation->InstallRoot(), QVCG_SCRIPTED_MODULE_PATH,
                                       fs::path(name)));
        layout.pkName = name;
    } else {
        layout.pkName = testing::ModuleName(Generator::kPk);
    }
    if (row.installPathLength != 0) {
        // Padded cannot shorten. If the installation root already had 130 characters, the row for
        // 127 would not test its limit, and this stops it instead of letting it give a misleading
        // result.
        ASSERT_EQ(layout.installPath->size(), row.installPathLength);
    }
    if (row.dropCurrentVersion) {
        layout.installPath.reset();
    }
    if (row.dropW) {
        layout.wName.reset();
    }
    if (row.dropJzw) {
        layout.jzwName.reset();
    }
    if (row.dropPk) {
        layout.pkName.reset();
    }
    // Installing has already left a registry file, on which the tests that only call Install rely.
    // Without the removal the row with no file would find that one.
    testing::RegistryFileRemove(installation->RegistryPath());
    if (row.writeFile) {
        testing::RegistryFileWrite(installation->RegistryPath(), testing::RegistryText(layout),
                                   row.encoding);
    }

    // Constructed only after the registry is final, because the constructor decides which
    // generators load; a later change would not be seen by this test.
    QVCodeGeneratorW gate;
    const std::pair<std::uint32_t, bool> opens[] = {
        {kWType, row.wLoaded}, {kJzwType, row.jzwLoaded}, {kPkType, row.pkLoaded}};
    for (const auto& [cpuType, loaded] : opens) {
        EXPECT_EQ(gate.Open(cpuType, nullptr, 0), loaded ? kOk : kNoCodeGenerator)
            << row.label << ", type 0x" << std::hex << cpuType;
    }
    const std::pair<Generator, bool> modules[] = {{Generator::kW, row.wLoaded},
                                                  {Generator::kJzw, row.jzwLoaded},
                                                  {Generator::kPk, row.pkLoaded}};
    for (const auto& [generator, loaded] : modules) {
        // The pointer is null where the module file was left out, and then there is no log to
        // read.
        if (Module(generator)) {
            EXPECT_EQ(CallsOf((*Module(generator))->Calls(), Call::kObjectNew).size(),
                      loaded ? 1u : 0u)
                << row.label;
        }
    }
}

// The rows show a chain: without the W key nothing loads, without the JZW key only W does, and
// without the PK key W and JZW do. A missing W module file, in contrast, costs W alone. An install
// path of 127 characters is accepted and one of 128 stops everything, as does a W name of 128,
// while a PK name of 160 is still read in full.
INSTANTIATE_TEST_SUITE_P(
    Rules, GateRegistryTest,
    ::testing::Values(
        RegistryRow{.label = "no file", .writeFile = false},
        RegistryRow{.label = "no keys",
                    .dropCurrentVersion = true,
                    .dropW = true,
                    .dropJzw = true,
                    .dropPk = true},
        RegistryRow{.label = "all present", .wLoaded = true, .jzwLoaded = true, .pkLoaded = true},
        RegistryRow{.label = "UTF-16LE export with BOM",
                    .encoding = testing::RegistryEncoding::kUtf16LeBom,
                    .wLoaded = true,
                    .jzwLoaded = true,
                    .pkLoaded = true},
        RegistryRow{.label = "install path key missing", .dropCurrentVersion = true},
        RegistryRow{.label = "W key missing, JZW and PK present", .dropW = true},
        RegistryRow{.label = "JZW key missing", .dropJzw = true, .wLoaded = true},
        RegistryRow{.label = "PK key missing", .dropPk = true, .wLoaded = true, .jzwLoaded = true},
        RegistryRow{.label = "install path of 127 characters",
                    .installPathLength = 127,
                    .wLoaded = true,
                    .jzwLoaded = true,
                    .pkLoaded = true},
        RegistryRow{.label = "install path of 128 characters", .installPathLength = 128},
        RegistryRow{.label = "W name of 128 characters", .wNameLength = 128},
        RegistryRow{.label = "PK name of 160 characters read in full",
                    .pkNameLength = 160,
                    .wLoaded = true,
                    .jzwLoaded = true,
                    .pkLoaded = true},
        RegistryRow{.label = "W module file missing",
                    .wModuleMissing = true,
                    .jzwLoaded = true,
                    .pkLoaded = true}),
    [](const ::testing::TestParamInfo<RegistryRow>& info) {
        std::string name;
        for (const char* c = info.param.label; *c != '\0'; ++c) {
            // GoogleTest takes only letters, digits and underscores in a test name, so a comma
            // followed by a space becomes two underscores. Labels must stay distinct after this
            // change. The cast is needed because isalnum is undefined for negative char values.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// --- Open selection --------------------------------------------------------------------

struct SelectionRow {
    std::uint32_t cpuType;
    // tag tells which module was called and object whose handle it was given. Checking both
    // catches an entry point of one module called with the object of another.
    const char* tag;
    CodeGeneratorObject object;
};

void PrintTo(const SelectionRow& row, std::ostream* os) {
    *os << std::hex << "0x" << row.cpuType << " to " << row.tag;
}

class GateSelectionTest : public GateTest, public ::testing::WithParamInterface<SelectionRow> {};

// The three modules write to one journal, so a single record in it proves both that the right
// module was called and that the other two were not.
TEST_P(GateSelectionTest, OpenGoesToTheGeneratorOfTheCpuType) {
    const SelectionRow& row = GetParam();
    Install();
    QVCodeGeneratorW gate;
    // An entry of four words (its length says so), the header and one word after it.
    std::uint16_t words[4] = {4, 0, 0x3401, 0x5A5A};
    auto* const entry = reinterpret_cast<DeviceCheckEntry*>(words);
    DeviceCheckEntry* entries[] = {entry};
    // Constructing the gate has already recorded three ObjectNew calls; after this the journal
    // holds only what Open causes.
    journal.calls.clear();

    EXPECT_EQ(gate.Open(row.cpuType, entries, 1), kOk);
    EXPECT_EQ(gate.OpenedCpuType(), row.cpuType);
    ASSERT_EQ(journal.calls.size(), 1u);
    const CallRecord& open = journal.calls[0];
    EXPECT_EQ(open.call, Call::kOpen);
    EXPECT_EQ(open.tag, row.tag) << std::hex << row.cpuType;
    EXPECT_EQ(open.object, row.object);
    EXPECT_EQ(open.cpuType, row.cpuType);
    ASSERT_EQ(open.count, 1u);
    ASSERT_EQ(open.entries.size(), 1u);
    // An equal address shows that the caller's own entry was passed on and not a copy; the words
    // compared next show that the module could read all four.
    EXPECT_EQ(open.entries[0].address, entry);
    EXPECT_EQ(open.entries[0].words,
              std::vector<std::uint16_t>(std::begin(words), std::end(words)));
}

// The JZW rows include both ends of 0x0210 to 0x021F, and 0x0201 with the same high byte goes to
// W. PK is no plain range: 0x1010, 0x1011 and 0x101F belong to it, while 0x1018 and 0x101C between
// them go to W.
INSTANTIATE_TEST_SUITE_P(
    CpuTypes, GateSelectionTest,
    ::testing::Values(SelectionRow{0x0213, "JZW", kJzwHandle},
                      SelectionRow{0x0210, "JZW", kJzwHandle},
                      SelectionRow{0x021F, "JZW", kJzwHandle},
                      SelectionRow{0x1011, "PK", kPkHandle}, SelectionRow{0x1010, "PK", kPkHandle},
                      SelectionRow{0x101F, "PK", kPkHandle}, SelectionRow{0x1018, "W", kWHandle},
                      SelectionRow{0x101C, "W", kWHandle}, SelectionRow{0x0201, "W", kWHandle},
                      SelectionRow{0x1041, "W", kWHandle}, SelectionRow{0x1020, "W", kWHandle}));

// Selection and opened type are separate state. A failed Open still moves the selection, so that
// later calls cannot reach the generator chosen before, but it leaves the opened type alone.
TEST_F(GateTest, OpenOfAnUnloadedGeneratorSelectsItAndAnswersNoCodeGenerator) {
    Install({QVCG_SCRIPTED_MODULE_PATH, fs::path(), QVCG_SCRIPTED_MODULE_PATH});
    QVCodeGeneratorW gate;
    ASSERT_EQ(gate.Open(kPkType, nullptr, 0), kOk);
    EXPECT_EQ(gate.Open(kJzwType, nullptr, 0), kNoCodeGenerator);
    std::uint16_t flag = 0;
    Edevcode record{};
    // The JZW generator is now selected, so nothing reaches the PK module any more.
    EXPECT_EQ(gate.CheckEDeviceRange(&record, &flag), kNoCodeGenerator);
    // Still 0x1011 from the first Open, although the selection has moved on to JZW.
    EXPECT_EQ(gate.OpenedCpuType(), kPkType);
    EXPECT_TRUE(CallsOf((*pk)->Calls(), Call::kCheckEDeviceRange).empty());
}

TEST_F(GateTest, RefusedOpenKeepsTheOpenedTypeAndReturnsTheModulesResult) {
    Install();
    QVCodeGeneratorW gate;
    ASSERT_EQ(gate.Open(0x1011, nullptr, 0), kOk);
    // The script is changed between the two calls, so the same module object accepts the first
    // Open and refuses the second.
    ScriptEdit(Generator::kPk, [](scripted::Script& s) { s.openResult = 0x4072001; });
    // 0x1012 is a PK type as well, so the call reaches the same module, and the module's own
    // result comes back unchanged instead of being turned into kNoCodeGenerator.
    EXPECT_EQ(gate.Open(0x1012, nullptr, 0), 0x4072001u);
    EXPECT_EQ(gate.OpenedCpuType(), 0x1011u);
}

// --- Entry-point cache -----------------------------------------------------------------

struct CacheRow {
    std::uint32_t first;
    std::uint32_t second;
    // Whether entry points looked up before the second Open are still cached after it.
    bool kept;
};

void PrintTo(const CacheRow& row, std::ostream* os) {
    *os << std::hex << "0x" << row.first << " then 0x" << row.second;
}

// All three generators name one module file, so one module serves every type and only the
// type rule decides whether the cache is kept.
class GateCacheRuleTest : public GateTest, public ::testing::WithParamInterface<CacheRow> {};

TEST_P(GateCacheRuleTest, SecondOpenKeepsOrClearsTheCache) {
    const CacheRow& row = GetParam();
    // Install is not used here: one module file is enough, and the fixture's three module pointers
    // stay null.
    installation.emplace(QVCG_SCRIPTED_MODULE_PATH);
    const std::u16string wName = testing::ModuleName(Generator::kW);
    // All three names in the registry are the W name. Different CPU types therefore still lead to
    // the same module, and a change of module cannot be what clears the cache.
    testing::RegistryLayout layout{testing::InstallPathText(installation->InstallRoot()), wName,
                                   wName, wName};
    testing::RegistryFileWrite(installation->RegistryPath(), testing::RegistryText(layout));
    QVCodeGeneratorW gate;
    ASSERT_EQ(gate.Open(row.first, nullptr, 0), kOk);
    std::uint32_t kind = 0;
    Devcode record{};
    ASSERT_EQ(gate.CheckDeviceKind(&record, &kind), kOk);
    // Open and CheckDeviceKind, each cached when first used. The count has to be 2 here, or the
    // check after the second Open could not tell a kept cache from a cleared one.
    ASSERT_EQ(gate.EntryPointsCached(), 2u);

    ASSERT_EQ(gate.Open(row.second, nullptr, 0), kOk);
    // Kept: Open and CheckDeviceKind are still there; cleared: only Open, looked up anew.
    EXPECT_EQ(gate.EntryPointsCached(), row.kept ? 2u : 1u)
        << std::hex << "0x" << row.first << " then 0x" << row.second;
}

// The cache is kept when both types agree on three points: whether they are PK types, whether they
// lie in 0x1041 to 0x1044, and bits 8 to 15. For 0x1018 and 0x2018 those bits are 0x10 and 0x20,
// so it is cleared. 0x0213 and 0x0201 share 0x02 and agree on the other two points, so it is kept.
INSTANTIATE_TEST_SUITE_P(
    TypeRule, GateCacheRuleTest,
    ::testing::Values(CacheRow{0x1011, 0x1011, true}, CacheRow{0x1011, 0x1012, true},
                      CacheRow{0x1011, 0x1018, false}, // IsPKCpuType differs
                      CacheRow{0x1041, 0x1044, true}, CacheRow{0x1041, 0x1045, false},
                      CacheRow{0x1045, 0x1043, false}, // membership of 0x1041 to 0x1044
                      CacheRow{0x1018, 0x2018, false}, // bits 8 to 15
                      CacheRow{0x0213, 0x0201, true}));

// Opens 0x1011 with success, has 0x1018 refused and then tries 0x1013. The size of the cache after
// the last step shows which of the two earlier types it was compared with.
TEST_F(GateTest, RefusedOpenLeavesTheRuleComparingAgainstTheOlderType) {
    installation.emplace(QVCG_SCRIPTED_MODULE_PATH);
    const std::u16string wName = testing::ModuleName(Generator::kW);
    testing::RegistryLayout layout{testing::InstallPathText(installation->InstallRoot()), wName,
                                   wName, wName};
    testing::RegistryFileWrite(installation->RegistryPath(), testing::RegistryText(layout));
    // Gives the test control of the module that the gate will load, so that it can make Open fail
    // halfway through.
    ScriptedModule module(installation->ModulePath(Generator::kW).string());
    QVCodeGeneratorW gate;
    ASSERT_EQ(gate.Open(0x1011, nullptr, 0), kOk);
    Devcode record{};
    std::uint32_t kind = 0;
    ASSERT_EQ(gate.CheckDeviceKind(&record, &kind), kOk);

    scripted::Script refuse = module->ScriptGet();
    refuse.openResult = 1;
    module->ScriptSet(refuse);
    // 0x1018 differs from 0x1011 in IsPKCpuType: cleared, and refused.
    EXPECT_EQ(gate.Open(0x1018, nullptr, 0), 1u);
    // The refused Open left only itself in the cache. This call brings the count back to 2, so
    // that the next Open has something to keep or to clear.
    ASSERT_EQ(gate.CheckDeviceKind(&record, &kind), kOk);
    ASSERT_EQ(gate.EntryPointsCached(), 2u);
    // 0x1013 compares against 0x1011, not against the refused 0x1018: kept.
    EXPECT_EQ(gate.Open(0x1013, nullptr, 0), 1u);
    // Had the refused 0x1018 been remembered, 0x1013 would differ from it in IsPKCpuType, and the
    // count would be 1.
    EXPECT_EQ(gate.EntryPointsCached(), 2u);
    EXPECT_EQ(gate.OpenedCpuType(), 0x1011u);
}

// The type rule keeps the cache from 0x0213 to 0x0201, but they select different modules:
// the JZW module's entry points must not be called with the W module's object.
TEST_F(GateTest, ChangeOfModuleClearsTheCacheEvenWhereTheTypeRuleKeepsIt) {
    Install();
    QVCodeGeneratorW gate;
    ASSERT_EQ(gate.Open(0x0213, nullptr, 0), kOk);
    ASSERT_EQ(gate.Open(0x0201, nullptr, 0), kOk);
    Devcode record{};
    std::uint32_t kind = 0;
    ASSERT_EQ(gate.CheckDeviceKind(&record, &kind), kOk);

    // Had the cached Open of the JZW module survived, the second Open would have landed in the JZW
    // log with handle 200. One Open in each log, and handle 100 on both W calls, rule that out.
    const auto wOpens = CallsOf((*w)->Calls(), Call::kOpen);
    ASSERT_EQ(wOpens.size(), 1u);
    EXPECT_EQ(wOpens[0].object, kWHandle);
    EXPECT_EQ(CallsOf((*jzw)->Calls(), Call::kOpen).size(), 1u);
    const auto kinds = CallsOf((*w)->Calls(), Call::kCheckDeviceKind);
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0].object, kWHandle);
}

// An Open for another generator that is refused, then an Open back: the second one must
// reach the first module again with its own object.
TEST_F(GateTest, RefusedOpenOfAnotherGeneratorDoesNotLeakItsEntryPoints) {
    Install();
    QVCodeGeneratorW gate;
    ASSERT_EQ(gate.Open(0x0213, nullptr, 0), kOk);
    ScriptEdit(Generator::kW, [](scripted::Script& s) { s.openResult = 1; });
    // Refused, but by now the cache holds the Open of the W module, while the opened type is still
    // 0x0213.
    ASSERT_EQ(gate.Open(0x0201, nullptr, 0), 1u);
    // The type equals the one still open, so the type rule alone would keep the cache, and the W
    // module's Open would be called with the JZW object. The change of module has to clear it.
    ASSERT_EQ(gate.Open(0x0213, nullptr, 0), kOk);
    const auto jzwOpens = CallsOf((*jzw)->Calls(), Call::kOpen);
    ASSERT_EQ(jzwOpens.size(), 2u);
    EXPECT_EQ(jzwOpens[1].object, kJzwHandle);
    const auto wOpens = CallsOf((*w)->Calls(), Call::kOpen);
    ASSERT_EQ(wOpens.size(), 1u);
    EXPECT_EQ(wOpens[0].object, kWHandle);
}

// --- Forwarders ------------------------------------------------------------------------

// Arguments the forwarders are called with; static so their addresses stay put.
struct ForwardArgs {
    // An entry of five words (its length says so): the header and two words after it.
    std::uint16_t entryWords[5] = {5, 0, 0x3402, 0x1111, 0x2222};
    // Points into this same object, so a copied ForwardArgs would refer to the words of the
    // original. The tests build one for each row and pass it by reference.
    DeviceCheckEntry* entries[1] = {reinterpret_cast<DeviceCheckEntry*>(entryWords)};
    std::uint8_t nopInput[2] = {2, 2};
    // The request starts without an output, so a non-null pointer after the call proves that the
    // module wrote to the caller's request and not to a copy.
    NopRequest nop{nullptr, 2, nopInput, {0, 0, 0}};
    std::uint32_t nopValue = 0;
    char16_t text[100] = u"D100";
    Devcode devcode{0x20, 0, 100, 0};
    Edevcode edevcode{0x9C, 0, 7, 1, 0x0004, 3, {0, 0}};
    char16_t textOut[128] = {};
    MonitorDescriptor descriptor{{1, 2, 3, 4}};
    std::uint32_t deviceKind = 0;
    std::uint16_t kind = 0, detail = 0, flag = 0;
    std::int64_t first = 0, second = 0;
};

struct ForwarderRow {
    const char* name;
    Call call;
    // Must equal the result that ForwarderScript sets for this call; change the two together.
    std::uint32_t scriptedResult;
    // Also run on a gate that was never opened, so it must not depend on a selected module.
    std::function<std::uint32_t(QVCodeGeneratorW&, ForwardArgs&)> invoke;
    // Runs after the call and sees both sides: the record holds what reached the module, args what
    // came back to the caller.
    std::function<void(const CallRecord&, const ForwardArgs&)> check;
};

// Two tests walk this table, one before any Open and one after. A new forwarder needs a row here
// and a result in ForwarderScript. The results differ from row to row except for two pairs that
// share one script field, the two text conversions with 0x14 and the two kind queries with 0x19;
// there the recorded call tells them apart.
const ForwarderRow kForwarders[] = {
    {"Close", Call::kClose, 0x11, [](QVCodeGeneratorW& g, ForwardArgs&) { return g.Close(); },
     [](const CallRecord&, const ForwardArgs&) {}},
    {"SetParameterBlock", Call::kSetParameterBlock, 0x12,
     [](QVCodeGeneratorW& g, ForwardArgs& a) { return g.SetParameterBlock(a.entries, 1); },
     [](const CallRecord& r, const ForwardArgs& a) {
         EXPECT_EQ(r.count, 1u);
         ASSERT_EQ(r.entries.size(), 1u);
         EXPECT_EQ(r.entries[0].address, a.entries[0]);
         EXPECT_EQ(r.entries[0].words,
                   std::vector<std::uint16_t>(std::begin(a.entryWords), std::end(a.entryWords)));
     }},
    {"ChangePToMcode", Call::kChangePToMcode, 0x13,
     [](QVCodeGeneratorW& g, ForwardArgs& a) { return g.ChangePToMcode(&a.nop, &a.nopValue); },
     [](const CallRecord& r, const ForwardArgs& a) {
         EXPECT_EQ(r.nop.two, 2u);
         EXPECT_EQ(r.nop.input, a.nopInput);
         EXPECT_NE(a.nop.output, nullptr); // the module's answer reached the caller's request
         // The module allocated the answer and the caller owns it now. It has to go back through
         // the task allocator, since on Windows it is not memory of the C runtime heap.
         platform::TaskMemoryFree(a.nop.output);
     }},
    {"ChangeTextToDevcode", Call::kChangeTextToDevcode, 0x14,
     [](QVCodeGeneratorW& g, ForwardArgs& a) {
         return g.ChangeTextToDevcode(a.text, 7, &a.devcode);
     },
     [](const CallRecord& r, const ForwardArgs&) {
         EXPECT_EQ(r.text, u"D100");
         EXPECT_EQ(r.options, 7u);
     }},
    {"ChangeTextToEdevcode", Call::kChangeTextToEdevcode, 0x14,
     [](QVCodeGeneratorW& g, ForwardArgs& a) {
         return g.ChangeTextToEdevcode(a.text, 0x47, &a.edevcode);
     },
     [](const CallRecord& r, const ForwardArgs&) {
         EXPECT_EQ(r.text, u"D100");
         EXPECT_EQ(r.options, 0x47u);
     }},
    {"ChangeEdevToTextcode", Call::kChangeEdevToTextcode, 0x16,
     [](QVCodeGeneratorW& g, ForwardArgs& a) {
         return g.ChangeEdevToTextcode(&a.edevcode, 7, a.textOut);
     },
     [](const CallRecord& r, const ForwardArgs& a) {
         EXPECT_EQ(r.edevcode.DeviceCode, 0x9C);
         EXPECT_EQ(r.options, 7u);
         // The text is the edevText of the script and not a real conversion of the record; what is
         // tested is that the caller's buffer was filled.
         EXPECT_EQ(std::u16string(a.textOut), u"ZR7");
     }},
    {"ChangeEDevListToMonitorSequence", Call::kChangeEDevListToMonitorSequence, 0x17,
     [](QVCodeGeneratorW& g, ForwardArgs& a) {
         return g.ChangeEDevListToMonitorSequence(11, &a.descriptor, 1, 66, 77);
     },
     [](const CallRecord& r, const ForwardArgs& a) {
         EXPECT_EQ(r.word1, 11u);
         EXPECT_EQ(r.word6, 66u);
         EXPECT_EQ(r.word7, 77u);
         EXPECT_EQ(r.count, 1u);
         ASSERT_EQ(r.descriptors.size(), 1u);
         EXPECT_EQ(r.descriptors[0].values[3], 4u);
         // The caller's descriptor began with 1 and now holds the scripted 9, while the record
         // kept the values on entry, such as the 4 above. So the gate passes the array itself and
         // the module writes into it.
         EXPECT_EQ(a.descriptor.values[0], 9u);
     }},
    {"CheckDeviceKind", Call::kCheckDeviceKind, 0x18,
     [](QVCodeGeneratorW& g, ForwardArgs& a) {
         return g.CheckDeviceKind(&a.devcode, &a.deviceKind);
     },
     [](const CallRecord& r, const ForwardArgs& a) {
         EXPECT_EQ(std::uint32_t{r.devcode.Number}, 100u); // a copy: the field is packed
         EXPECT_EQ(a.deviceKind, 5u);
     }},
    {"CheckEDeviceKind", Call::kCheckEDeviceKind, 0x19,
     [](QVCodeGeneratorW& g, ForwardArgs& a) { return g.CheckEDeviceKind(&a.edevcode, &a.kind); },
     [](const CallRecord& r, const ForwardArgs& a) {
         EXPECT_EQ(std::uint16_t{r.edevcode.ModifierValues}, 3); // a copy: packed
         EXPECT_EQ(a.kind, 6);
     }},
    {"CheckEDeviceKindDetail", Call::kCheckEDeviceKindDetail, 0x19,
     [](QVCodeGeneratorW& g, ForwardArgs& a) {
         return g.CheckEDeviceKindDetail(&a.edevcode, &a.kind, &a.detail);
     },
     [](const CallRecord& r, const ForwardArgs& a) {
         EXPECT_EQ(std::uint32_t{r.edevcode.ExtensionNumber}, 1u); // a copy: packed
         EXPECT_EQ(a.detail, 4);
     }},
    {"CheckEDeviceRange", Call::kCheckEDeviceRange, 0x1B,
     [](QVCodeGeneratorW& g, ForwardArgs& a) { return g.CheckEDeviceRange(&a.edevcode, &a.flag); },
     [](const CallRecord&, const ForwardArgs& a) { EXPECT_EQ(a.flag, 1); }},
    {"ReadEDeviceRange", Call::kReadEDeviceRange, 0x1A,
     [](QVCodeGeneratorW& g, ForwardArgs& a) {
         // second carries a value in as well as out. The -5 is there so that the record can prove
         // that it reached the module before the answer replaced it.
         a.second = -5;
         return g.ReadEDeviceRange(&a.edevcode, &a.first, &a.second);
     },
     [](const CallRecord& r, const ForwardArgs& a) {
         EXPECT_EQ(r.secondOnEntry, -5);
         // Too large for 32 bits, so a result narrowed on its way through the gate would show.
         EXPECT_EQ(a.first, 1LL << 40);
     }},
};

scripted::Script ForwarderScript() {
    scripted::Script s;
    // ScriptSet replaces the whole script, including the handle that Install had chosen, so the
    // handle is set again here. The objects are checked against 300.
    s.firstHandle = kPkHandle;
    s.closeResult = 0x11;
    s.setParameterBlockResult = 0x12;
    s.nopResult = 0x13;
    s.text.result = 0x14;
    s.edevToTextResult = 0x16;
    s.edevText = u"ZR7";
    s.monitorResult = 0x17;
    s.monitor = {{9, 9, 9, 9}};
    s.checkDeviceKindResult = 0x18;
    s.deviceKind = 5;
    s.device = {.kindResult = 0x19,
                .kind = 6,
                .detail = 4,
                .rangeResult = 0x1B,
                .rangeFlag = 1,
                .readResult = 0x1A,
                .first = 1LL << 40,
                .second = 0};
    return s;
}

// All three modules are loaded here, as their ObjectNew records show. The answer therefore comes
// from the missing Open and not from a missing module, and no forwarder may reach a module before
// one is selected.
TEST_F(GateTest, EveryForwarderAnswersNoCodeGeneratorBeforeOpen) {
    Install();
    QVCodeGeneratorW gate;
    for (const ForwarderRow& row : kForwarders) {
        ForwardArgs args;
        EXPECT_EQ(row.invoke(gate, args), kNoCodeGenerator) << row.name;
    }
    for (Generator generator : {Generator::kW, Generator::kJzw, Generator::kPk}) {
        const auto calls = (*Module(generator))->Calls();
        ASSERT_EQ(calls.size(), 1u); // ObjectNew only
        EXPECT_EQ(calls[0].call, Call::kObjectNew);
    }
}

TEST_F(GateTest, ForwardersPassArgumentsAndResultsThroughToTheSelectedObject) {
    Install();
    (*pk)->ScriptSet(ForwarderScript());
    // Constructed after the script is set, because the constructor asks the module for its object
    // and thereby uses the first handle.
    QVCodeGeneratorW gate;
    ASSERT_EQ(gate.Open(kPkType, nullptr, 0), kOk);
    // Close is the first row, and the later rows still reach the PK object, so closing does not
    // undo the selection.
    for (const ForwarderRow& row : kForwarders) {
        // A fresh set for each row, since the calls write their answers into it and a leftover
        // value could pass for a new one.
        ForwardArgs args;
        (*pk)->CallsClear();
        EXPECT_EQ(row.invoke(gate, args), row.scriptedResult) << row.name;
        const auto calls = (*pk)->Calls();
        ASSERT_EQ(calls.size(), 1u) << row.name;
        EXPECT_EQ(calls[0].call, row.call) << row.name;
        EXPECT_EQ(calls[0].object, kPkHandle) << row.name;
        // The checks inside row.check do not name their row; the trace adds the name to their
        // failure messages.
        SCOPED_TRACE(row.name);
        row.check(calls[0], args);
    }
    EXPECT_TRUE((*w)->Calls().size() == 1 && (*jzw)->Calls().size() == 1); // ObjectNew only
}

// --- Missing entry points --------------------------------------------------------------

TEST_F(GateTest, ModuleWithoutObjectNewIsNotLoadedAndIsUnloadedAgain) {
    Install({QVCG_SCRIPTED_NO_OBJECT_NEW_MODULE_PATH, QVCG_SCRIPTED_MODULE_PATH,
             QVCG_SCRIPTED_MODULE_PATH});
    const fs::path wPath = installation->ModulePath(Generator::kW);
    w.reset(); // the gate alone may hold it
    QVCodeGeneratorW gate;
    // The gate has to map the module to look for ObjectNew. That it is unmapped while the gate
    // still lives shows that it was released at once and not at teardown.
    EXPECT_FALSE(testing::ModuleMapped(wPath));
    EXPECT_EQ(gate.Open(kWType, nullptr, 0), kNoCodeGenerator);
    // A W module that cannot be used does not stop the others from loading, unlike a W key missing
    // from the registry.
    EXPECT_EQ(gate.Open(kPkType, nullptr, 0), kOk);
}

TEST_F(GateTest, MissingForwardedEntryPointAnswersNoCodeGeneratorAndTeardownCopes) {
    Install(
        {QVCG_SCRIPTED_PARTIAL_MODULE_PATH, QVCG_SCRIPTED_MODULE_PATH, QVCG_SCRIPTED_MODULE_PATH});
    const fs::path wPath = installation->ModulePath(Generator::kW);
    {
        QVCodeGeneratorW gate;
        ASSERT_EQ(gate.Open(kWType, nullptr, 0), kOk);
        Edevcode record{};
        // Neither 0 nor the flag value 1 used elsewhere, so an unchanged 7 shows that a call
        // without an entry point leaves the output alone.
        std::uint16_t flag = 7;
        EXPECT_EQ(gate.CheckEDeviceRange(&record, &flag), kNoCodeGenerator);
        EXPECT_EQ(flag, 7);
        // Asked again to show that a failed lookup gives the same answer the next time and leaves
        // nothing callable in the cache.
        EXPECT_EQ(gate.CheckEDeviceRange(&record, &flag), kNoCodeGenerator);
        std::uint16_t kind = 0;
        // The entry points that the module does have still work after the failed lookups.
        EXPECT_EQ(gate.CheckEDeviceKind(&record, &kind), kOk);
    }
    // No ObjectDelete to call, but the object was closed and the module still unloaded.
    EXPECT_EQ(CallsOf((*w)->Calls(), Call::kClose).size(), 1u);
    // The test's own hold would keep the library mapped, so it is released before asking whether
    // the gate has let go. The log had to be read first.
    w.reset();
    EXPECT_FALSE(testing::ModuleMapped(wPath));
}

// --- Teardown --------------------------------------------------------------------------

TEST_F(GateTest, TeardownClosesTheSelectedObjectTwiceThenDeletesInOrder) {
    Install();
    {
        QVCodeGeneratorW gate;
        ASSERT_EQ(gate.Open(kJzwType, nullptr, 0), kOk);
        // Drops the ObjectNew and Open records, so that the journal begins with the first Close.
        journal.calls.clear();
        gate.Close(); // the CPU object closes before it destroys the gate
    }
    // The first Close is the explicit call and the second comes from the gate's destructor; both
    // go to JZW, the selected generator. The objects are then deleted in the fixed order W, JZW,
    // PK, whichever was selected.
    const std::vector<std::pair<std::string, CodeGeneratorObject>> expected = {
        {"Close", kJzwHandle},
        {"Close", kJzwHandle},
        {"ObjectDelete", kWHandle},
        {"ObjectDelete", kJzwHandle},
        {"ObjectDelete", kPkHandle}};
    std::vector<std::pair<std::string, CodeGeneratorObject>> seen;
    for (const CallRecord& record : journal.calls) {
        seen.emplace_back(scripted::CallName(record.call), record.object);
    }
    EXPECT_EQ(seen, expected);
    for (Generator generator : {Generator::kW, Generator::kJzw, Generator::kPk}) {
        EXPECT_EQ((*Module(generator))->ObjectsAlive(), 0u);
    }
}

TEST_F(GateTest, TeardownWithoutOpenClosesNothing) {
    Install();
    { QVCodeGeneratorW gate; }
    std::vector<std::string> seen;
    for (const CallRecord& record : journal.calls) {
        seen.emplace_back(scripted::CallName(record.call));
    }
    // The journal was not cleared, so the three creations are included. No Close appears between
    // them and the deletions, because without an Open there is no selected object to close.
    EXPECT_EQ(seen, (std::vector<std::string>{"ObjectNew", "ObjectNew", "ObjectNew", "ObjectDelete",
                                              "ObjectDelete", "ObjectDelete"}));
}

TEST_F(GateTest, TeardownUnmapsEveryModule) {
    Install();
    // While the test holds a module its library stays mapped, so all three are released before the
    // gate is built and the gate is the only holder.
    w.reset();
    jzw.reset();
    pk.reset();
    {
        QVCodeGeneratorW gate;
        ASSERT_EQ(gate.Open(kPkType, nullptr, 0), kOk);
        // Shows that ModuleMapped can answer true for such a path; otherwise the checks below
        // would prove nothing.
        EXPECT_TRUE(testing::ModuleMapped(installation->ModulePath(Generator::kPk)));
    }
    // W and JZW were loaded but never opened, and they have to be unmapped just like PK.
    for (Generator generator : {Generator::kW, Generator::kJzw, Generator::kPk}) {
        EXPECT_FALSE(testing::ModuleMapped(installation->ModulePath(generator)));
    }
}

} // namespace
} // namespace qvcpu
