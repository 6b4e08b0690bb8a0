// hvq/hvq_test_support.h - HVQ objects over a scriptable module, and the conversion requests.
//
// The tests reach the HVQ kind only through the plug-in's exports, with a real registry
// file naming real module files; the scriptable module answers as the test sets it and
// records every call, so a test asserts what the module was given as well as the result.
#pragma once

#include "frame/host_support.h"

#include <codegen_test_support.h>
#include <scripted_module.h>

#include <qvcpu/convert_request.h>
#include <qvcpu/result_codes.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvcpu::testing {

using scripted::Call;
using scripted::CallRecord;

// The NOP code word the kind gives when the module cannot.
inline constexpr std::uint32_t kDefaultNop = 0x5D400000;

// CPU type for which the gate selects the W generator.
inline constexpr std::uint32_t kWCpuType = 0x0041;

// The members that require bit devices on a 16-point boundary.
inline bool AlignsBits(ConvertForm form) {
    return !form.detail && !form.ex;
}

// What one conversion request gave back. Every output starts as the sentinel, so an
// output the call did not write still reads as the sentinel.
struct Converted {
    std::uint32_t result = 0;
    Edevcode record = Sentinel<Edevcode>(); // plain members write its first 10 bytes
    std::int32_t count = 0;
    std::uint32_t size = kSentinelWord;
    std::uint32_t number = kSentinelWord;
};

// Sends text through the request of form: DeviceConvert kinds 0, 1, 10, 11 or
// DeviceConvertEX kinds 0, 10.
inline Converted ConvertThrough(QVCPU_OBJECT cpu, ConvertForm form, std::u16string_view text,
                                std::int32_t count) {
    CString designation(text);
    Converted c;
    c.count = count;
    RequestWords words;
    DeviceConvertRequest request =
        TextRequest(words, form, &designation, &c.record, &c.count, &c.size, &c.number);
    c.result = SendConvert(Plugin(), cpu, form, &request);
    return c;
}

// A record as the scriptable module returns it: the modifier values and the second reserved
// byte carry filler that no row sets, so a conversion that passes the module's record on
// shows it byte for byte.
constexpr Edevcode FromModule(Edevcode record) {
    record.ModifierValues = 0x1234;
    record.Reserved[1] = 0x5B;
    return record;
}

// An installation whose three generators are copies of the scriptable module, and an HVQ
// object made after it; Open() selects the W generator.
class ScriptedHvq : public ::testing::Test {
protected:
    void SetUp() override { cpu.emplace(Kind::HVQ); }

    // Opens the W generator with no device check table and forgets the calls so far.
    void Open() {
        Plugin().DeviceCheckTableMake2(Cpu(), nullptr, kWCpuType);
        module->CallsClear();
    }
    QVCPU_OBJECT Cpu() const { return cpu->get(); }
    void Script(const scripted::Script& script) { module->ScriptSet(script); }
    std::vector<CallRecord> Calls(Call call) const {
        return scripted::CallsOf(module->Calls(), call);
    }

    ScopedInstallation installation{std::filesystem::path(QVCG_SCRIPTED_MODULE_PATH)};
    scripted::ScriptedModule module{installation.ModulePath(Generator::kW).string()};
    std::optional<CpuObject> cpu;
};

} // namespace qvcpu::testing
