// hvq/services_test.cpp - the HVQ check conversions and module services against the
// scriptable module: names and radix, NOP code, size check, monitor sequence, record to
// text, the device point table with Open, and the teardown.
#include "hvq/hvq_test_support.h"

#include <array>
#include <cstdlib>
#include <string>

namespace qvcpu::testing {
namespace {

using scripted::DeviceAnswer;

using CheckExport = PFN_DeviceCheckConvert;
struct CheckOperation {
    const char* name;
    CheckExport PluginHost::*function;
    bool ex;
};
constexpr CheckOperation kCheckOperations[] = {
    {"DeviceCheckConvert", &PluginHost::DeviceCheckConvert, false},
    {"DeviceCheckConvertEX", &PluginHost::DeviceCheckConvertEX, true},
    {"DeviceCheckConvertNoRangeCheck", &PluginHost::DeviceCheckConvertNoRangeCheck, false},
    {"DeviceCheckConvertNoRangeCheckEX", &PluginHost::DeviceCheckConvertNoRangeCheckEX, true},
};

// A check record with sentinel outputs and the name "untouched".
struct CheckRecord {
    DeviceCheckRecord record;
    explicit CheckRecord(std::u16string_view text, std::uint32_t extended = 0,
                         std::int32_t count = -1)
        : record(SentinelCheckRecord(text, count, extended, u"untouched")) {}
};

std::uint32_t Check(const CheckOperation& op, QVCPU_OBJECT cpu, DeviceCheckRecord* record) {
    return (Plugin().*(op.function))(cpu, record);
}

// The module's detail value for the device code gives the radix: 2 to 5 decimal, 6
// hexadecimal, anything else refused; the module is asked with the device code alone.
TEST_F(ScriptedHvq, CheckRadixFromDetail) {
    const std::pair<std::int16_t, std::uint32_t> rows[] = {
        {0, 0}, {1, 0}, {2, 10}, {3, 10}, {4, 10}, {5, 10}, {6, 16}, {7, 0}, {-1, 0},
    };
    Open();
    for (const auto& [detail, radix] : rows) {
        scripted::Script script;
        script.text.edevcode = FromModule(Rec(0x30, 0, 0x20, 9));
        script.device.detail = static_cast<std::uint16_t>(detail);
        Script(script);
        for (const CheckOperation& op : kCheckOperations) {
            module->CallsClear();
            CheckRecord r(u"W20");
            const std::uint32_t result = Check(op, Cpu(), &r.record);
            SCOPED_TRACE(std::string(op.name) + " detail " + std::to_string(detail));
            EXPECT_EQ(result, radix != 0 ? kOk : kDeviceTextRefused);
            EXPECT_EQ(r.record.radix, radix != 0 ? radix : kSentinelWord);
            EXPECT_EQ(r.record.name, radix != 0 ? u"W" : u"untouched");
            EXPECT_EQ(r.record.size, 2U); // written by the conversion in every case
            EXPECT_EQ(r.record.number, 0x20U);
            const auto asked = Calls(Call::kCheckEDeviceKindDetail);
            ASSERT_FALSE(asked.empty());
            Edevcode query{};
            query.DeviceCode = 0x30;
            EXPECT_TRUE(SameBytes(asked.back().edevcode, query))
                << Bytes(&asked.back().edevcode, 16);
        }
    }
}

// The composed name: lead number and TAB, the prefix up to the first backslash, the "#"
// mark and the mnemonic of DeviceNameTable.
TEST_F(ScriptedHvq, CheckNames) {
    struct Row {
        const char16_t* text;
        std::uint32_t extended;
        Edevcode answer;
        const char16_t* name;
    };
    const Row rows[] = {
        {u"X10", 0, FromModule(Rec(0x10, 0, 0x10)), u"X"},
        {u"3\tX10", 0, FromModule(Rec(0x10, 0, 0x10)), u"3\tX"},
        {u"0\tX10", 0, FromModule(Rec(0x10, 0, 0x10)), u"0\tX"},
        {u"-2\tX10", 0, FromModule(Rec(0x10, 0, 0x10)), u"-2\tX"},
        {u"Y0", 0, FromModule(Rec(0x11, 0, 0)), u"Y"},
        {u"B0", 0, FromModule(Rec(0x14, 0, 0)), u"B"},
        {u"SB0", 0, FromModule(Rec(0x15, 0, 0)), u"SB"},
        {u"J1\\W100", 0, FromModule(Rec(0x30, 0, 0x100, 0x1000)), u"J1\\W"},
        {u"J1\\SW10", 0, FromModule(Rec(0x31, 0, 0x10, 0x1000)), u"J1\\SW"},
        {u"U3E0\\G10", 0, FromModule(Rec(0x23, 0xD0, 10, 0x3E0)), u"U3E0\\G"},
        {u"U3E0\\HG10", 0, FromModule(Rec(0xE3, 0xD0, 10, 0x3E0)), u"U3E0\\GV:"},
        {u"A\\B\\W1", 0, FromModule(Rec(0x30, 0, 1)), u"A\\W"},
        {u"D100", 0, FromModule(Rec(0x20, 0, 100)), u""},
        {u"2\tD100", 0, FromModule(Rec(0x20, 0, 100)), u"2\t"},
        {u"W1", 0, FromModule(Rec(0x30, 0xD8, 1, 5)), u"#W"},
        {u"4\tW1", 0, FromModule(Rec(0x30, 0xDA, 1, 5)), u"4\t#W"},
        {u"W1", 0, FromModule(Rec(0x30, 0xD3, 1, 5)), u"W"},
        {u"Q1", 0, FromModule(Rec(0xA0, 0, 1)), u"Q"},
        {u"Q1", 0, FromModule(Rec(0xA7, 0, 1)), u"Q"},
        {u"Q1", 0, FromModule(Rec(0xA4, 0, 1)), u""},
        {u"5\tQ1", 0, FromModule(Rec(0xA1, 0, 1)),
         u"5"}, // the first character of the record's text
        {u"W1.F", 1, FromModule(Rec(0x30, 0, 1, 0, 0x0044)), u"#W"},
        {u"3\tW1.F", 1, FromModule(Rec(0x30, 0, 1, 0, 0x0044)), u"3\t#W"},
        {u"W1.F", 1, FromModule(Rec(0x30, 0xD8, 1, 0, 0x0004)), u"W"},
        {u"Q1", 1, FromModule(Rec(0xA0, 0, 1)), u""},
    };
    Open();
    for (const Row& row : rows) {
        scripted::Script script;
        script.text.edevcode = row.answer;
        Script(script);
        for (const CheckOperation& op : kCheckOperations) {
            if (op.ex && row.extended != 0) {
                continue; // the EX forms convert no extended device; below
            }
            CheckRecord r(row.text, row.extended);
            SCOPED_TRACE(std::string(op.name) + " " + Printable(row.text));
            ASSERT_EQ(Check(op, Cpu(), &r.record), kOk);
            EXPECT_EQ(r.record.name, row.name) << Printable(r.record.name.View());
            EXPECT_EQ(r.record.text, row.text);
        }
    }
}

// The EX forms with an extended device convert nothing: the module is asked about device
// code 0 only, and the record gets a radix and the lead-number and prefix pieces.
TEST_F(ScriptedHvq, CheckEXWithExtendedConvertsNothing) {
    scripted::Script script;
    script.text.edevcode = FromModule(Rec(0x30, 0, 1, 0, 0x0040));
    script.devices[0x00] = DeviceAnswer{.detail = 6};
    Script(script);
    Open();
    for (const CheckOperation& op : kCheckOperations) {
        if (!op.ex) {
            continue;
        }
        module->CallsClear();
        CheckRecord r(u"3\tU3E0\\G10.F", 1, 7);
        ASSERT_EQ(Check(op, Cpu(), &r.record), kOk) << op.name;
        EXPECT_EQ(r.record.name, u"3\tU3E0\\");
        EXPECT_EQ(r.record.radix, 16U);
        EXPECT_EQ(r.record.count, 7);
        EXPECT_EQ(r.record.size, kSentinelWord);
        EXPECT_EQ(r.record.number, kSentinelWord);
        EXPECT_TRUE(Calls(Call::kChangeTextToEdevcode).empty());
        const auto asked = Calls(Call::kCheckEDeviceKindDetail);
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_TRUE(SameBytes(asked[0].edevcode, Edevcode{}));
    }
    // A module that refuses device code 0 fails them.
    script.devices[0x00] = DeviceAnswer{.kindResult = 0x4052001};
    Script(script);
    for (const CheckOperation& op : kCheckOperations) {
        CheckRecord r(u"W1.F", 1);
        EXPECT_EQ(Check(op, Cpu(), &r.record), op.ex ? kDeviceTextRefused : kOk) << op.name;
    }
}

// A failing conversion passes its code through; the name stays, a reduced count and the
// outputs written before stay written.
TEST_F(ScriptedHvq, CheckFailuresPassThrough) {
    scripted::Script script;
    script.text.edevcode = FromModule(Rec(0x90, 0, 96));
    script.device.kind = 1;
    script.device.first = 100;
    Script(script);
    Open();
    CheckRecord reduced(u"M96", 0, 1);
    EXPECT_EQ(Plugin().DeviceCheckConvert(Cpu(), &reduced.record), kCountReduced);
    EXPECT_EQ(reduced.record.count, 0);
    EXPECT_EQ(reduced.record.size, 1U);
    EXPECT_EQ(reduced.record.number, 96U);
    EXPECT_EQ(reduced.record.name, u"untouched");
    EXPECT_EQ(reduced.record.radix, kSentinelWord);
    CheckRecord points(u"M96", 0, 1);
    EXPECT_EQ(Plugin().DeviceCheckConvertEX(Cpu(), &points.record), kOk);
    EXPECT_EQ(points.record.count, 1);

    // A bit device off the boundary fails inside DeviceCodeConvert and passes the EX form.
    script.text.edevcode = FromModule(Rec(0x10, 0, 8));
    Script(script);
    for (const CheckOperation& op : kCheckOperations) {
        CheckRecord r(u"X8");
        EXPECT_EQ(Check(op, Cpu(), &r.record), op.ex ? kOk : kNumberOutOfRange) << op.name;
        EXPECT_EQ(r.record.name, op.ex ? u"X" : u"untouched") << op.name;
    }
    // Before a module is opened the check conversions refuse everything.
    CpuObject fresh(Kind::HVQ);
    for (const CheckOperation& op : kCheckOperations) {
        CheckRecord plain(u"X0");
        EXPECT_EQ(Check(op, fresh.get(), &plain.record), kDeviceTextRefused) << op.name;
        CheckRecord extended(u"X0", 1);
        EXPECT_EQ(Check(op, fresh.get(), &extended.record), kDeviceTextRefused) << op.name;
        CheckRecord block(u"ER65535\\R0");
        EXPECT_EQ(Check(op, fresh.get(), &block.record), kBlockNumberInvalid) << op.name;
    }
}

// The NOP code: a non-zero answer is asked once; an answer of 0 is asked on every call;
// a failure or a missing output gives 0x5D400000 for good. The request is checked too.
TEST_F(ScriptedHvq, NopCode) {
    struct Row {
        const char* name;
        std::uint32_t result;
        std::uint32_t word;
        bool leaveNull;
        std::uint32_t expected;
        std::size_t askedOverThreeCalls;
    };
    const Row rows[] = {
        {"answer", kOk, 0x12345678, false, 0x12345678, 1},
        {"answer zero", kOk, 0, false, 0, 3},
        {"failure", 0x4000003, 0x12345678, false, kDefaultNop, 1},
        {"no output", kOk, 0x12345678, true, kDefaultNop, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        scripted::Script script;
        script.nopResult = row.result;
        script.nopWord = row.word;
        script.nopLeaveNull = row.leaveNull;
        Script(script);
        CpuObject hvq(Kind::HVQ);
        Plugin().DeviceCheckTableMake2(hvq.get(), nullptr, kWCpuType);
        module->CallsClear();
        for (int call = 0; call < 3; ++call) {
            EXPECT_EQ(Plugin().GetNopCodeData(hvq.get()), row.expected);
        }
        const auto asked = Calls(Call::kChangePToMcode);
        ASSERT_EQ(asked.size(), row.askedOverThreeCalls);
        const NopRequest& request = asked[0].nop;
        EXPECT_EQ(request.output, nullptr);
        EXPECT_EQ(request.two, 2U);
        EXPECT_EQ(asked[0].nopInput, (std::array<std::uint8_t, 2>{0x02, 0x02}));
        EXPECT_EQ(request.zero[0] | request.zero[1] | request.zero[2], 0U);
        EXPECT_EQ(asked[0].value, 0U);
        EXPECT_FALSE(asked[0].outputNull);
    }
}

// Before a module is opened the NOP code is the default, and it stays so afterwards.
TEST_F(ScriptedHvq, NopCodeBeforeOpen) {
    scripted::Script script;
    script.nopWord = 0x12345678;
    Script(script);
    EXPECT_EQ(Plugin().GetNopCodeData(Cpu()), kDefaultNop);
    Open();
    EXPECT_EQ(Plugin().GetNopCodeData(Cpu()), kDefaultNop);
    EXPECT_TRUE(Calls(Call::kChangePToMcode).empty());
}

// The size check: the text as given (no lead number split) through ChangeTextToDevcode
// with options 7, then CheckDeviceKind; the number is cleared except for a G device of a
// 0x3E0 to 0x3FF module from 10000 on.
TEST_F(ScriptedHvq, SizeCheck) {
    struct Row {
        const char16_t* text;
        Devcode answer;
        Devcode expected;
    };
    const Row rows[] = {
        {u"D100", {0x20, 0x00, 100, 0}, {0x20, 0x00, 0, 0}},
        {u"5\tD100", {0x20, 0xD8, 100, 5}, {0x20, 0xD8, 0, 5}},
        {u"W1234", {0x30, 0x30, 0x1234, 7}, {0x30, 0x00, 0, 0}},
        {u"U3E0\\G10000", {0x23, 0xD0, 10000, 0x3E0}, {0x23, 0xD0, 10000, 0x3E0}},
        {u"U3FF\\G20000", {0x23, 0xD0, 20000, 0x3FF}, {0x23, 0xD0, 20000, 0x3FF}},
        {u"U3E0\\G9999", {0x23, 0xD0, 9999, 0x3E0}, {0x23, 0xD0, 0, 0x3E0}},
        {u"U3DF\\G10000", {0x23, 0xD0, 10000, 0x3DF}, {0x23, 0xD0, 0, 0x3DF}},
        {u"U400\\G10000", {0x23, 0xD0, 10000, 0x400}, {0x23, 0xD0, 0, 0x400}},
        {u"U3E0\\W10000", {0x30, 0xD0, 10000, 0x3E0}, {0x30, 0xD0, 0, 0x3E0}},
        {u"U3E0\\G10000", {0x23, 0xD1, 10000, 0x3E0}, {0x23, 0xD1, 0, 0x3E0}},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(Printable(row.text));
        scripted::Script script;
        script.text.devcode = row.answer;
        Script(script);
        module->CallsClear();
        CString text(row.text);
        Devcode out = Sentinel<Devcode>();
        ASSERT_EQ(Plugin().DeviceSizeCheckConvert(Cpu(), &text, &out), kOk);
        EXPECT_TRUE(SameBytes(out, row.expected)) << Bytes(&out, sizeof(out));
        const auto asked = Calls(Call::kChangeTextToDevcode);
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_EQ(asked[0].text, row.text);
        EXPECT_EQ(asked[0].options, 7U);
        EXPECT_TRUE(asked[0].bufferZeroFilled);
        const auto kinds = Calls(Call::kCheckDeviceKind);
        ASSERT_EQ(kinds.size(), 1U);
        EXPECT_TRUE(SameBytes(kinds[0].devcode, row.answer));
        EXPECT_EQ(Plugin().DeviceSizeCheckConvert(Cpu(), &text, nullptr), kOk);
    }
}

TEST_F(ScriptedHvq, SizeCheckFailures) {
    struct Row {
        const char* name;
        std::u16string text;
        std::uint32_t textResult;
        std::uint32_t kindResult;
        std::uint32_t kind;
        std::uint32_t expected;
        std::optional<std::u16string> moduleText;
    };
    const std::u16string chars99(99, u'D');
    const std::vector<Row> rows = {
        {"text refused", u"D1", 0x4052001, kOk, 1, kNumberOutOfRange, u"D1"},
        {"kind query fails", u"D1", kOk, 0x4052001, 1, kDeviceTextRefused, u"D1"},
        {"kind 0", u"D1", kOk, kOk, 0, kDeviceTextRefused, u"D1"},
        {"block file register", u"ER2\\R100", kOk, kOk, 1, kOk, u"ZR65636"},
        {"bad block", u"ER65535\\R0", kOk, kOk, 1, kBlockNumberInvalid, std::nullopt},
        {"99 characters", chars99, kOk, kOk, 1, kOk, chars99},
        {"100 characters", chars99 + u"D", kOk, kOk, 1, kDeviceTextRefused, std::nullopt},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        scripted::Script script;
        script.text.result = row.textResult;
        script.text.devcode = {0x20, 0, 5, 0};
        script.checkDeviceKindResult = row.kindResult;
        script.deviceKind = row.kind;
        Script(script);
        module->CallsClear();
        CString text(row.text);
        Devcode out = Sentinel<Devcode>();
        EXPECT_EQ(Plugin().DeviceSizeCheckConvert(Cpu(), &text, &out), row.expected);
        if (row.expected != kOk) {
            EXPECT_TRUE(SameBytes(out, Sentinel<Devcode>()));
        }
        const auto asked = Calls(Call::kChangeTextToDevcode);
        ASSERT_EQ(asked.size(), row.moduleText ? 1U : 0U);
        if (row.moduleText) {
            EXPECT_EQ(asked[0].text, *row.moduleText);
        }
    }
    // Without a module: the conversion failure code.
    CpuObject fresh(Kind::HVQ);
    CString text(u"D1");
    EXPECT_EQ(Plugin().DeviceSizeCheckConvert(fresh.get(), &text, nullptr), kNumberOutOfRange);
}

// The monitor sequence: one descriptor of the four values, the three words through; the
// values come back only on 0, the module's result in every case.
TEST_F(ScriptedHvq, MonitorSequence) {
    Open();
    for (const std::uint32_t answer : {kOk, 0x4A00001U}) {
        SCOPED_TRACE(Hex(answer));
        scripted::Script script;
        script.monitorResult = answer;
        script.monitor = {{0xA1, 0xB2, 0xC3, 0xD4}};
        Script(script);
        module->CallsClear();
        std::uint32_t v[4] = {1, 2, 3, 4};
        EXPECT_EQ(
            Plugin().DeviceSequenceConvert(Cpu(), 0x11, &v[0], &v[1], &v[2], &v[3], 0x66, 0x77),
            answer);
        const auto asked = Calls(Call::kChangeEDevListToMonitorSequence);
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_EQ(asked[0].word1, 0x11U);
        EXPECT_EQ(asked[0].word6, 0x66U);
        EXPECT_EQ(asked[0].word7, 0x77U);
        EXPECT_EQ(asked[0].count, 1U);
        ASSERT_EQ(asked[0].descriptors.size(), 1U);
        const auto& d = asked[0].descriptors[0].values;
        EXPECT_EQ(std::vector<std::uint32_t>(d, d + 4), (std::vector<std::uint32_t>{1, 2, 3, 4}));
        const std::vector<std::uint32_t> back(v, v + 4);
        EXPECT_EQ(back, answer == kOk ? (std::vector<std::uint32_t>{0xA1, 0xB2, 0xC3, 0xD4})
                                      : (std::vector<std::uint32_t>{1, 2, 3, 4}));
    }
    CpuObject fresh(Kind::HVQ);
    std::uint32_t v[4] = {1, 2, 3, 4};
    EXPECT_EQ(Plugin().DeviceSequenceConvert(fresh.get(), 0, &v[0], &v[1], &v[2], &v[3], 0, 0),
              kNoCodeGenerator);
}

// Request kind 3: the record without its lead number (0xD8, 0xDA) goes to the module with
// options 7 and a zero-filled buffer; the text comes back up to its NUL.
TEST_F(ScriptedHvq, RecordToText) {
    struct Row {
        Edevcode record;
        Edevcode moduleSees;
    };
    const Row rows[] = {
        {FromModule(Rec(0x20, 0xD8, 100, 5, 0x40)), FromModule(Rec(0x20, 0x00, 100, 0, 0x40))},
        {FromModule(Rec(0x20, 0xDA, 100, 0x50005, 0x8040, 0, 0x80)),
         FromModule(Rec(0x20, 0x00, 100, 0, 0x8040, 0, 0x80))},
        {FromModule(Rec(0x20, 0xD3, 100, 5, 0x40)), FromModule(Rec(0x20, 0xD3, 100, 5, 0x40))},
        {FromModule(Rec(0x20, 0x20, 100, 5)), FromModule(Rec(0x20, 0x20, 100, 5))},
        {FromModule(Rec(0x20, 0xD9, 100, 5)), FromModule(Rec(0x20, 0xD9, 100, 5))},
    };
    scripted::Script script;
    script.edevText = u"D100";
    Script(script);
    Open();
    for (const Row& row : rows) {
        module->CallsClear();
        Edevcode record = row.record;
        CString text(u"old");
        RequestWords words;
        DeviceConvertRequest request = FormatRequest(words, &text, &record);
        ASSERT_EQ(Plugin().DeviceConvert(Cpu(), &request), kOk);
        EXPECT_EQ(text, u"D100");
        EXPECT_TRUE(SameBytes(record, row.record)); // the caller's record is not changed
        const auto asked = Calls(Call::kChangeEdevToTextcode);
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_TRUE(SameBytes(asked[0].edevcode, row.moduleSees)) << Bytes(&asked[0].edevcode, 16);
        EXPECT_EQ(asked[0].options, 7U);
        EXPECT_TRUE(asked[0].bufferZeroFilled);
    }
}

TEST_F(ScriptedHvq, RecordToTextEdges) {
    Open();
    Edevcode record = FromModule(Rec(0x20, 0, 1));
    const auto run = [&](Edevcode* r, CString* text) {
        RequestWords words;
        DeviceConvertRequest request = FormatRequest(words, text, r);
        return Plugin().DeviceConvert(Cpu(), &request);
    };
    // The module's failure passes through and the text stays.
    scripted::Script script;
    script.edevToTextResult = 0x4080004;
    script.edevText = u"D1";
    Script(script);
    CString text(u"old");
    EXPECT_EQ(run(&record, &text), 0x4080004U);
    EXPECT_EQ(text, u"old");
    // A null record is refused without asking the module.
    module->CallsClear();
    EXPECT_EQ(run(nullptr, &text), kDeviceTextRefused);
    EXPECT_TRUE(module->Calls().empty());
    // A text of 127 characters without NUL ends at the zero-filled rest of the buffer.
    script = {};
    script.edevText = std::u16string(127, u'W');
    script.edevTextOmitNul = true;
    Script(script);
    EXPECT_EQ(run(&record, &text), kOk);
    EXPECT_EQ(text, std::u16string(127, u'W'));
    // Before a module is opened the gate's code comes back.
    CpuObject fresh(Kind::HVQ);
    RequestWords words;
    DeviceConvertRequest request = FormatRequest(words, &text, &record);
    EXPECT_EQ(Plugin().DeviceConvert(fresh.get(), &request), kNoCodeGenerator);
}

// A device check table with entries, written as the host lays it out.
std::vector<std::uint16_t> CheckTable(const std::vector<std::vector<std::uint16_t>>& entries) {
    std::vector<std::uint16_t> words(2, 0);
    for (const auto& body : entries) {
        const auto length = static_cast<std::uint32_t>(body.size() + 2);
        words.push_back(static_cast<std::uint16_t>(length));
        words.push_back(static_cast<std::uint16_t>(length >> 16));
        words.insert(words.end(), body.begin(), body.end());
    }
    const auto count = static_cast<std::uint32_t>(words.size() - 2);
    words[0] = static_cast<std::uint16_t>(count);
    words[1] = static_cast<std::uint16_t>(count >> 16);
    return words;
}

// DeviceCheckTableMake2 keeps the 15 codes (0x340D too), at most 15 entries, and opens the
// module for the CPU type with the kept entries.
TEST_F(ScriptedHvq, DeviceCheckTableOpensModule) {
    std::vector<std::vector<std::uint16_t>> entries = {
        {0x340D, 1},
        {0x3404, 2},
        {0x0307, 3, 4},
        {0x5A0B, 5},
    };
    for (const std::uint16_t code : {0x3300, 0x3400, 0x3401, 0x3402, 0x3403, 0x3405, 0x340B, 0x3900,
                                     0x5A00, 0x5A01, 0x5A02, 0x5A05, 0x5A05}) {
        entries.push_back({code, 9});
    }
    auto table = CheckTable(entries); // 16 selected entries, the last one dropped
    Plugin().DeviceCheckTableMake2(Cpu(), reinterpret_cast<DeviceCheckTable*>(table.data()),
                                   kWCpuType);
    const auto opens = Calls(Call::kOpen);
    ASSERT_EQ(opens.size(), 1U);
    EXPECT_EQ(opens[0].cpuType, kWCpuType);
    ASSERT_EQ(opens[0].count, 15U);
    ASSERT_EQ(opens[0].entries.size(), 15U);
    EXPECT_EQ(opens[0].entries[0].words, (std::vector<std::uint16_t>{4, 0, 0x340D, 1}));
    EXPECT_EQ(opens[0].entries[1].words, (std::vector<std::uint16_t>{5, 0, 0x0307, 3, 4}));
    EXPECT_EQ(opens[0].entries[14].words, (std::vector<std::uint16_t>{4, 0, 0x5A05, 9}));
    // The point table holds the 15 kept entries and the terminator.
    const std::uint32_t size = Plugin().DevicePointTableSizeGet(Cpu());
    EXPECT_EQ(size, (4U + 5U + 13U * 4U) * 2U + 4U);
    std::vector<std::uint16_t> copy(size / 2);
    Plugin().DevicePointTableGet(Cpu(), copy.data());
    EXPECT_EQ(std::vector<std::uint16_t>(copy.begin(), copy.begin() + 4),
              (std::vector<std::uint16_t>{4, 0, 0x340D, 1}));
    EXPECT_EQ(std::vector<std::uint16_t>(copy.end() - 2, copy.end()),
              (std::vector<std::uint16_t>{0xFFFF, 0xFFFF}));

    // A null table opens with no entries; the module's refusal is not looked at.
    scripted::Script script;
    script.openResult = 0x4072001;
    Script(script);
    module->CallsClear();
    Plugin().DeviceCheckTableMake2(Cpu(), nullptr, 0x0042);
    const auto second = Calls(Call::kOpen);
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(second[0].cpuType, 0x0042U);
    EXPECT_TRUE(second[0].entriesNull);
    EXPECT_EQ(second[0].count, 0U);
    EXPECT_EQ(Plugin().DevicePointTableSizeGet(Cpu()), 4U);
}

// DeleteCPU closes the selected object (the gate closes it once more), deletes it and
// unloads; no object of the module is left.
TEST_F(ScriptedHvq, DeleteClosesAndDeletes) {
    Open();
    EXPECT_EQ(module->ObjectsAlive(), 1U);
    cpu.reset();
    const auto calls = module->Calls();
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].call, Call::kClose);
    EXPECT_EQ(calls[1].call, Call::kClose);
    EXPECT_EQ(calls[2].call, Call::kObjectDelete);
    EXPECT_EQ(module->ObjectsAlive(), 0U);
}

} // namespace
} // namespace qvcpu::testing
