// hvq/conversion_test.cpp - the HVQ conversion family against the scriptable module.
#include "hvq/hvq_test_support.h"

#include <string>

namespace qvcpu::testing {
namespace {

using scripted::DeviceAnswer;
using scripted::TextAnswer;

// Drives the text-to-device conversion through the request forms in kConvertForms and checks the
// status, the written outputs and the calls that reach a scripted module. A typical test loads a
// Script with the module's answers, calls Open() to select the W generator, then sends one text
// per form with ConvertThrough. Outputs start as sentinels, so the step at which a conversion
// stopped shows in what is still unwritten: size comes first, then number, then the record. The
// module's call log accumulates, so tests that count calls clear it before the conversion.
constexpr std::uint32_t kNotWritten = kSentinelWord;

// The text the module is handed: the lead number split off, block file registers in their
// serial form, options 0x47 in a zero-filled buffer; texts of 100 characters never reach it.
TEST_F(ScriptedHvq, ModuleSeesThePreparedText) {
    // One text with what the module should receive for it and the status the caller gets. An empty
    // moduleText also says that the conversion must fail in its own pre-processing.
    struct Row {
        std::u16string text;
        std::optional<std::u16string> moduleText; // nullopt: the module is not asked
        std::uint32_t result;
    };
    // 99 characters is the longest text that still reaches the module; one more gives
    // kDeviceTextRefused without a call.
    const std::u16string chars99(99, u'D');
    // A block holds 32768 registers, so ER2\R100 becomes 2 x 32768 + 100 = 65636 and ER1\R10
    // becomes 32778, with the SZ2 suffix kept. Lower-case er is passed on unchanged. ER65535\R0
    // would still fit below 0x7FFFFFFF, so its refusal concerns the block number, not the serial
    // number. The last row is 101 characters long with its lead number, which shows that the
    // length is measured after the split.
    const std::vector<Row> rows = {
        {u"D100", u"D100", kOk},
        {u"5\tD100", u"D100", kOk},
        {u"\tD100", u"D100", kOk},
        {u"ER2\\R100", u"ZR65636", kOk},
        {u"ER1\\R10SZ2", u"ZR32778SZ2", kOk},
        {u"7\tER0\\R1", u"ZR1", kOk},
        {u"er2\\R100", u"er2\\R100", kOk},
        {u"ER65535\\R0", std::nullopt, kBlockNumberInvalid},
        {u"ER1\\R1X", std::nullopt, kNumberOutOfRange},
        {chars99, chars99, kOk},
        {chars99 + u"D", std::nullopt, kDeviceTextRefused},
        {u"4\t" + chars99, chars99, kOk},
    };
    Open();
    for (const ConvertForm form : kConvertForms) {
        for (const Row& row : rows) {
            // The count below must cover this one conversion, not those of earlier forms and rows.
            module->CallsClear();
            // A count of -1 turns the point check off, so only the text handling decides the
            // result.
            const Converted c = ConvertThrough(Cpu(), form, row.text, -1);
            const auto calls = Calls(Call::kChangeTextToEdevcode);
            SCOPED_TRACE(std::string(ConvertFormName(form)) + " " + Printable(row.text));
            EXPECT_EQ(c.result, row.result);
            if (!row.moduleText) {
                EXPECT_TRUE(calls.empty());
                continue;
            }
            // ASSERT rather than EXPECT, because calls[0] is read next and would be out of bounds
            // on an empty list.
            ASSERT_EQ(calls.size(), 1U);
            EXPECT_EQ(calls[0].text, *row.moduleText);
            EXPECT_EQ(calls[0].options, 0x47U);
            EXPECT_TRUE(calls[0].bufferZeroFilled);
        }
    }
}

// Any refusal of the module becomes 0x1802001 and writes nothing.
TEST_F(ScriptedHvq, ModuleRefusalIsDeviceTextRefused) {
    scripted::Script script;
    // The refusal comes with a well-formed record for D5. Code that copied the record before
    // looking at the status would therefore overwrite the sentinel and be caught below.
    script.text =
        TextAnswer{.result = kLibraryNumberFault, .edevcode = FromModule(Rec(0x20, 0, 5))};
    Script(script);
    Open();
    for (const ConvertForm form : kConvertForms) {
        const Converted c = ConvertThrough(Cpu(), form, u"D5", 1);
        EXPECT_EQ(c.result, kDeviceTextRefused) << ConvertFormName(form);
        // The size code is derived from the module's record, so a refused text must leave even
        // this first output untouched.
        EXPECT_EQ(c.size, kNotWritten) << ConvertFormName(form);
        EXPECT_TRUE(SameBytes(c.record, Sentinel<Edevcode>())) << ConvertFormName(form);
    }
}

// Device kind to size code; plain members ask CheckEDeviceKind, detail members
// CheckEDeviceKindDetail, with the module's record.
TEST_F(ScriptedHvq, SizeCodeByDeviceKind) {
    // One device kind and device code as the module answers them, with the size code expected from
    // plain and from detail members. Zero marks a refusal and is not itself a size that gets
    // written.
    struct Row {
        std::int16_t kind;
        std::uint8_t deviceCode;
        std::uint32_t plainSize;  // 0: refused
        std::uint32_t detailSize; // 0: refused
    };
    // Kind 5 is the one kind here whose size depends on the device code: 0x52 and 0x5A give 4,
    // 0x56 gives 3, while 0x20 and 0x53 are refused. Kinds 9 and 10 are known to the detail
    // members only. Kinds 0, 11 and -1 lie just outside the range and must be refused by both.
    const Row rows[] = {
        {1, 0x90, 1, 1},  {2, 0x20, 2, 2},  {3, 0x20, 2, 2}, {4, 0x20, 2, 2},  {5, 0x52, 4, 4},
        {5, 0x5A, 4, 4},  {5, 0x56, 3, 3},  {5, 0x20, 0, 0}, {5, 0x53, 0, 0},  {6, 0x20, 3, 3},
        {7, 0x20, 3, 3},  {8, 0x20, 4, 4},  {9, 0x20, 0, 2}, {10, 0x20, 0, 3}, {0, 0x20, 0, 0},
        {11, 0x20, 0, 0}, {-1, 0x20, 0, 0},
    };
    Open();
    for (const Row& row : rows) {
        scripted::Script script;
        const Edevcode answer = FromModule(Rec(row.deviceCode, 0, 32));
        script.text.edevcode = answer;
        // The script field takes the kind as unsigned, so the row with -1 is sent as 0xFFFF.
        script.device.kind = static_cast<std::uint16_t>(row.kind);
        Script(script);
        for (const ConvertForm form : kConvertForms) {
            module->CallsClear();
            const Converted c = ConvertThrough(Cpu(), form, u"D32", -1);
            // Only the detail flag picks the column; the EX and no-range-check variants share the
            // sizes of their plain or detail group.
            const std::uint32_t size = form.detail ? row.detailSize : row.plainSize;
            SCOPED_TRACE(std::string(ConvertFormName(form)) + " kind " + std::to_string(row.kind) +
                         " code " + Hex(row.deviceCode));
            EXPECT_EQ(c.result, size != 0 ? kOk : kDeviceTextRefused);
            // A refused kind must leave the size at the sentinel instead of writing the table's 0.
            EXPECT_EQ(c.size, size != 0 ? size : kNotWritten);
            const auto asked =
                Calls(form.detail ? Call::kCheckEDeviceKindDetail : Call::kCheckEDeviceKind);
            const auto other =
                Calls(form.detail ? Call::kCheckEDeviceKind : Call::kCheckEDeviceKindDetail);
            // Exactly one query is expected even where the kind is then refused, and asked[0] is
            // read straight after.
            ASSERT_EQ(asked.size(), 1U);
            EXPECT_TRUE(SameBytes(asked[0].edevcode, answer));
            // The two queries are not interchangeable: kinds 9 and 10 would change their result if
            // a member fell back on the other one.
            EXPECT_TRUE(other.empty());
        }
    }
    // A failed kind query refuses the text.
    scripted::Script script;
    // Only the status of the kind query is set here. The text itself converts, so the refusal can
    // come from nothing but that status.
    script.device.kindResult = 0x4052001;
    Script(script);
    for (const ConvertForm form : kConvertForms) {
        EXPECT_EQ(ConvertThrough(Cpu(), form, u"D0", -1).result, kDeviceTextRefused)
            << ConvertFormName(form);
    }
}

// Plain members refuse byte 14, modifier bits other than bit 6 and the codes 0x50, 0x51,
// 0x58, 0x59; detail members hand the whole record back as the module gave it.
TEST_F(ScriptedHvq, PlainMembersRefuseModifiers) {
    // The record the module answers with and whether the plain and EX members take it. Detail
    // members take every row.
    struct Row {
        Edevcode answer;
        bool plainAccepts;
    };
    // FromModule puts filler in the modifier values and the second reserved byte of each record.
    // The accepted rows therefore also show that those two fields do not lead to a refusal. Flags
    // 0x0004, 0x0010 and 0x8000 set bits 2, 4 and 15, and byte 14 is tried with its lowest and its
    // highest bit.
    const Row rows[] = {
        {FromModule(Rec(0x20, 0, 16)), true},
        {FromModule(Rec(0x20, 0, 16, 0, 0x0040)), true},
        {FromModule(Rec(0x20, 0, 16, 0, 0x0004)), false},
        {FromModule(Rec(0x20, 0, 16, 0, 0x0010)), false},
        {FromModule(Rec(0x20, 0, 16, 0, 0x8000)), false},
        {FromModule(Rec(0x20, 0, 16, 0, 0, 0, 0x01)), false},
        {FromModule(Rec(0x20, 0, 16, 0, 0, 0, 0x80)), false},
        {FromModule(Rec(0x50, 0, 16)), false},
        {FromModule(Rec(0x51, 0, 16)), false},
        {FromModule(Rec(0x58, 0, 16)), false},
        {FromModule(Rec(0x59, 0, 16)), false},
        {FromModule(Rec(0x52, 0, 16)), true}, // kind 2 here: only the four codes are refused
    };
    Open();
    for (const Row& row : rows) {
        scripted::Script script;
        script.text.edevcode = row.answer;
        Script(script);
        for (const ConvertForm form : kConvertForms) {
            const Converted c = ConvertThrough(Cpu(), form, u"D16", -1);
            SCOPED_TRACE(std::string(ConvertFormName(form)) + " " +
                         Bytes(&row.answer, sizeof(row.answer)));
            const bool accepted = form.detail || row.plainAccepts;
            ASSERT_EQ(c.result, accepted ? kOk : kDeviceTextRefused);
            if (!accepted) {
                EXPECT_TRUE(SameBytes(c.record, Sentinel<Edevcode>()));
                continue;
            }
            // The expected record starts as the sentinel and takes 16 bytes of the answer for
            // detail members but 10 for the others. The comparison thus also fails if a plain
            // member writes past its tenth byte, where a caller may have no room.
            Edevcode expected = Sentinel<Edevcode>();
            std::memcpy(&expected, &row.answer, form.detail ? 16 : 10);
            EXPECT_TRUE(SameBytes(c.record, expected)) << Bytes(&c.record, 16);
        }
    }
}

// Bit devices off a 16-point boundary: refused by the two aligning members (size already
// written), accepted by the others.
TEST_F(ScriptedHvq, BitDeviceBoundary) {
    scripted::Script script;
    // Point 8 is not a multiple of 16, and kind 1 makes the device a bit device with size code 1.
    script.text.edevcode = FromModule(Rec(0x90, 0, 8));
    script.device.kind = 1;
    Script(script);
    Open();
    for (const ConvertForm form : kConvertForms) {
        const Converted c = ConvertThrough(Cpu(), form, u"M8", -1);
        SCOPED_TRACE(ConvertFormName(form));
        EXPECT_EQ(c.size, 1U);
        // The aligning pair includes the member without range check, so the boundary rule is
        // separate from the range check although both report kNumberOutOfRange. The number is
        // still unwritten at that point, while the size is not.
        if (AlignsBits(form)) {
            EXPECT_EQ(c.result, kNumberOutOfRange);
            EXPECT_EQ(c.number, kNotWritten);
        } else {
            EXPECT_EQ(c.result, kOk);
            EXPECT_EQ(c.number, 8U);
        }
    }
}

// The number range check: CheckEDeviceRange for devices, the serial limit for ZR texts.
TEST_F(ScriptedHvq, NumberRangeCheck) {
    // One text with the module's record and range answer. The rangeResult column holds for
    // range-checking members; the others must accept every row.
    struct Row {
        const char16_t* text;
        Edevcode answer;
        DeviceAnswer device;
        bool rangeAsked;
        std::uint32_t rangeResult; // of the range-checking members
        std::uint32_t number;      // reported when accepted
    };
    // The check can fail in two ways: by the status of the call, or by a flag of 1 with a good
    // status. A flag of 2 is accepted, so the flag must not be tested for being merely non-zero.
    DeviceAnswer failing;
    failing.rangeResult = 0x4080001;
    DeviceAnswer flagOne;
    flagOne.rangeFlag = 1;
    DeviceAnswer flagTwo;
    flagTwo.rangeFlag = 2;
    // For ZR the limit itself is already out of range: (0x7FFF << 16) + 0xFFFE = 2147483646 passes
    // and 2147483647 does not. The passing row carries flagOne, which would refuse the text if the
    // module's answer were used.
    const Row rows[] = {
        {u"D100", FromModule(Rec(0x20, 0, 100)), DeviceAnswer{}, true, kOk, 100},
        {u"D100", FromModule(Rec(0x20, 0, 100)), failing, true, kNumberOutOfRange, 100},
        {u"D100", FromModule(Rec(0x20, 0, 100)), flagOne, true, kNumberOutOfRange, 100},
        {u"D100", FromModule(Rec(0x20, 0, 100)), flagTwo, true, kOk, 100},
        // ZR: (ExtensionNumber << 16) + Number against 0x7FFFFFFF; the module is not asked.
        {u"ZR2147483646", FromModule(Rec(0x9C, 0, 0xFFFE, 0x7FFF)), flagOne, false, kOk,
         0x7FFFFFFE},
        {u"ZR2147483647", FromModule(Rec(0x9C, 0, 0xFFFF, 0x7FFF)), DeviceAnswer{}, false,
         kNumberOutOfRange, 0x7FFFFFFF},
    };
    Open();
    for (const Row& row : rows) {
        scripted::Script script;
        script.text.edevcode = row.answer;
        script.device = row.device;
        Script(script);
        for (const ConvertForm form : kConvertForms) {
            module->CallsClear();
            const Converted c = ConvertThrough(Cpu(), form, row.text, -1);
            SCOPED_TRACE(std::string(ConvertFormName(form)) + " " + Printable(row.text) + " flag " +
                         std::to_string(row.device.rangeFlag));
            const std::uint32_t expected = form.rangeCheck ? row.rangeResult : kOk;
            EXPECT_EQ(c.result, expected);
            // The number is written after the range check, so a refusal there leaves it at the
            // sentinel.
            EXPECT_EQ(c.number, expected == kOk ? row.number : kNotWritten);
            const auto asked = Calls(Call::kCheckEDeviceRange);
            // Members without range check must not ask at all, and ZR texts are decided without
            // the module in any form.
            EXPECT_EQ(asked.size(), form.rangeCheck && row.rangeAsked ? 1U : 0U);
            if (!asked.empty()) {
                EXPECT_TRUE(SameBytes(asked[0].edevcode, row.answer));
            }
        }
    }
}

// The reported number, decided on the caller's text: ER within the block, ZR and
// ExtensionCode == DeviceCode with the upper part, J and U with the module part.
TEST_F(ScriptedHvq, ReportedNumber) {
    // A text, the record the module answers for it, and the number reported to the caller, which
    // can differ from the record's Number.
    struct Row {
        const char16_t* text;
        Edevcode answer;
        std::uint32_t number;
    };
    // ER takes the block off again: 0x8005 - 32768 = 5. Where both codes are 0x20 the extension
    // number is the upper half, so 2 and 5 give 0x20005; in the first row they differ and the 7 is
    // ignored. For J and U the top four bits of the extension number move to bit 16 and up: 0x2FFF
    // gives 2 and so 0x20100, and 0x53E0 gives 5 and so 0x5000A. In the last row the text starts
    // with the lead number, not with J, so nothing is added.
    const Row rows[] = {
        {u"D100", FromModule(Rec(0x20, 0, 100, 7)), 100},
        {u"ER2\\R100", FromModule(Rec(0x9C, 0, 65636)), 100},
        {u"ER1\\R5", FromModule(Rec(0x9C, 0, 0x8005)), 5},
        {u"ZR70000", FromModule(Rec(0x9C, 0, 70000 & 0xFFFF, 1)), 70000},
        {u"D5", FromModule(Rec(0x20, 0x20, 5, 2)), 0x20005},
        {u"J1\\W100", FromModule(Rec(0x30, 0x40, 0x100, 0x1000)), 0x10100},
        {u"J2\\W100", FromModule(Rec(0x30, 0x40, 0x100, 0x2FFF)), 0x20100},
        {u"U3E0\\G10", FromModule(Rec(0x23, 0xD0, 10, 0x3E0)), 10},
        {u"U3E0\\G10", FromModule(Rec(0x23, 0xD0, 10, 0x53E0)), 0x5000A},
        // The rule reads the text before the lead number is split off.
        {u"5\tJ1\\W100", FromModule(Rec(0x30, 0x00, 0x100, 0x1000)), 0x100},
    };
    Open();
    for (const Row& row : rows) {
        scripted::Script script;
        script.text.edevcode = row.answer;
        Script(script);
        for (const ConvertForm form : kConvertForms) {
            const Converted c = ConvertThrough(Cpu(), form, row.text, -1);
            SCOPED_TRACE(std::string(ConvertFormName(form)) + " " + Printable(row.text));
            EXPECT_EQ(c.result, kOk);
            EXPECT_EQ(c.number, row.number) << Hex(c.number);
        }
    }
}

// The point check with the module's range values (and the serial limit for ZR).
TEST_F(ScriptedHvq, PointCheck) {
    // The status and the count left in the caller's variable, which is both input and output of
    // the point check.
    struct Expect {
        std::uint32_t result;
        std::int32_t count;
    };
    // One device, the range values the module reports for it, and the count asked for. The three
    // Expect columns belong to the range-checking members, since those count points in different
    // units.
    struct Row {
        const char* name;
        const char16_t* text;
        std::int16_t kind;
        std::uint8_t deviceCode;
        std::uint32_t number;
        DeviceAnswer range; // readResult, first, second
        std::int32_t count;
        Expect convert, convertEX, detail;
        bool readAsked;
    };
    // Builds the answer to the range query. The status defaults to success, so only rows about
    // other statuses name one.
    const auto range = [](std::int64_t first, std::int64_t second, std::uint32_t status = kOk) {
        DeviceAnswer a;
        a.readResult = status;
        a.first = first;
        a.second = second;
        return a;
    };
    // The end of the access, number + count, may equal but not exceed first + second; otherwise
    // the count becomes what is left. For "word" 90 + 20 = 110 > 100 leaves 10, and with a second
    // value of 10 the same access just fits. For bit devices a count is 16 points, except in the
    // EX form, where it is one. Device code 0x22 has four counts to a number in the plain and EX
    // forms, which then ignore the second value. The reduced count can be negative and is not
    // clamped to zero.
    const Row rows[] = {
        // 1 x 16 + 96 = 112 > 100: (100 - 96) / 16 = 0; counted in points 97 fits.
        {"bit words",
         u"M96",
         1,
         0x90,
         96,
         range(100, 0),
         1,
         {kCountReduced, 0},
         {kOk, 1},
         {kCountReduced, 0},
         true},
        {"bit with second",
         u"M96",
         1,
         0x90,
         96,
         range(96, 16),
         1,
         {kOk, 1},
         {kOk, 1},
         {kOk, 1},
         true},
        // (24 - 32) / 16 rounds toward zero.
        {"bit negative",
         u"M32",
         1,
         0x90,
         32,
         range(24, 0),
         1,
         {kCountReduced, 0},
         {kCountReduced, -8},
         {kCountReduced, 0},
         true},
        {"bit far",
         u"M32",
         1,
         0x90,
         32,
         range(0, 0),
         1,
         {kCountReduced, -2},
         {kCountReduced, -32},
         {kCountReduced, -2},
         true},
        // 8 x 4 + 12 = 44 > 40: (10 - 8) x 4 = 8; the detail form counts 8 + 12 > 10.
        {"quarter points",
         u"D8",
         2,
         0x22,
         8,
         range(10, 0),
         12,
         {kCountReduced, 8},
         {kCountReduced, 8},
         {kCountReduced, 2},
         true},
        {"quarter points second unused",
         u"D8",
         2,
         0x22,
         8,
         range(10, 100),
         12,
         {kCountReduced, 8},
         {kCountReduced, 8},
         {kOk, 12},
         true},
        {"quarter points fit",
         u"D8",
         2,
         0x22,
         8,
         range(10, 0),
         8,
         {kOk, 8},
         {kOk, 8},
         {kCountReduced, 2},
         true},
        {"word",
         u"D90",
         2,
         0x20,
         90,
         range(100, 0),
         20,
         {kCountReduced, 10},
         {kCountReduced, 10},
         {kCountReduced, 10},
         true},
        {"word with second",
         u"D90",
         2,
         0x20,
         90,
         range(100, 10),
         20,
         {kOk, 20},
         {kOk, 20},
         {kOk, 20},
         true},
        {"no range known",
         u"D90",
         2,
         0x20,
         90,
         range(0, 0, kNoRangeKnown),
         100000,
         {kOk, 100000},
         {kOk, 100000},
         {kOk, 100000},
         true},
        {"other status used",
         u"D90",
         2,
         0x20,
         90,
         range(100, 0, 0x4000004),
         20,
         {kCountReduced, 10},
         {kCountReduced, 10},
         {kCountReduced, 10},
         true},
        {"no count check",
         u"D90",
         2,
         0x20,
         90,
         range(0, 0),
         -1,
         {kOk, -1},
         {kOk, -1},
         {kOk, -1},
         false},
        {"count zero", u"D90", 2, 0x20, 90, range(90, 0), 0, {kOk, 0}, {kOk, 0}, {kOk, 0}, true},
        // ZR: the serial limit 0x7FFFFFFF bounds the points; the module is not asked.
        {"serial",
         u"ZR2147483600",
         2,
         0x9C,
         2147483600,
         range(1, 0),
         100,
         {kCountReduced, 47},
         {kCountReduced, 47},
         {kCountReduced, 47},
         false},
        {"serial fits",
         u"ZR2147483600",
         2,
         0x9C,
         2147483600,
         range(1, 0),
         47,
         {kOk, 47},
         {kOk, 47},
         {kOk, 47},
         false},
    };
    Open();
    for (const Row& row : rows) {
        scripted::Script script;
        // A serial number is split over two fields: 2147483600 is 0x7FFFFFD0, so Number gets
        // 0xFFD0 and the extension number 0x7FFF.
        script.text.edevcode = FromModule(Rec(row.deviceCode, 0, row.number & 0xFFFF,
                                              row.text[0] == u'Z' ? row.number >> 16 : 0));
        if (row.text[0] != u'Z') {
            script.text.edevcode.Number = row.number;
        }
        script.device = row.range;
        // Must follow the assignment above, which replaces the whole device answer including its
        // kind.
        script.device.kind = static_cast<std::uint16_t>(row.kind);
        Script(script);
        for (const ConvertForm form : kConvertForms) {
            module->CallsClear();
            const Converted c = ConvertThrough(Cpu(), form, row.text, row.count);
            SCOPED_TRACE(std::string(ConvertFormName(form)) + " " + row.name);
            // Members without range check fall through to the last case: they succeed and leave
            // the count as it was passed.
            const Expect expect = form == kDeviceCodeConvert         ? row.convert
                                  : form == kDeviceCodeConvertEX     ? row.convertEX
                                  : form == kDeviceCodeDetailConvert ? row.detail
                                                                     : Expect{kOk, row.count};
            EXPECT_EQ(c.result, expect.result);
            EXPECT_EQ(c.count, expect.count);
            EXPECT_EQ(c.number, row.number); // written before the point check
            const auto reads = Calls(Call::kReadEDeviceRange);
            // A count of -1 and ZR texts skip the query. A count of 0 does not: it is checked like
            // any other and fits when the number equals the limit.
            ASSERT_EQ(reads.size(), form.rangeCheck && row.readAsked ? 1U : 0U);
            if (!reads.empty()) {
                // The second value has to go in as zero, so that it adds nothing to the limit if
                // the module does not fill it in.
                EXPECT_EQ(reads[0].secondOnEntry, 0);
                EXPECT_TRUE(SameBytes(reads[0].edevcode, script.text.edevcode));
            }
            // A reduced count is still a failure: the caller gets the smaller count and the
            // number, but no record, and has to convert again.
            if (c.result != kOk) {
                EXPECT_TRUE(SameBytes(c.record, Sentinel<Edevcode>()));
            }
        }
    }
}

// The lead number goes into the record: plain members with bit 6 (EX members always),
// ExtensionCode 0x00 -> 0xD8 and 0xD3 -> 0xDA; detail members by halves.
TEST_F(ScriptedHvq, LeadNumber) {
    // The lead number is handled in three ways, so each row names the pair of members it applies
    // to.
    enum Group { kPlain, kPlainEX, kDetail };
    struct Row {
        Group group;
        const char16_t* text;
        std::uint8_t extensionCode;
        std::uint16_t flags;
        std::uint8_t byte14;
        std::uint32_t result;
        std::uint8_t expectedCode;
        std::uint32_t expectedNumber;
    };
    // The two halves differ, so a result shows which half was replaced, kept or cleared.
    constexpr std::uint32_t kModuleExt = 0x11112222;
    // Detail members treat the halves separately once there is a lead number. Bit 6 puts its low
    // 16 bits in the lower half and changes the extension code, to 0xDA from 0xD3 and to 0xD8
    // otherwise; without bit 6 both stay. Bit 15, or the top bit of byte 14, puts the same 16 bits
    // in the upper half, which is otherwise cleared: byte 14 = 0x7F gives 0x00002222. So 74565 =
    // 0x12345 ends as 0x23452345, losing its top digit. The plain and EX forms store all 32 bits,
    // with -3 as 0xFFFFFFFD.
    const Row rows[] = {
        {kPlain, u"5\tD1", 0x00, 0x40, 0, kOk, 0xD8, 5},
        {kPlain, u"5\tD1", 0xD3, 0x40, 0, kOk, 0xDA, 5},
        {kPlain, u"5\tD1", 0x12, 0x40, 0, kDeviceTextRefused, 0, 0},
        {kPlain, u"5\tD1", 0x00, 0x00, 0, kOk, 0x00, kModuleExt}, // lead number dropped
        {kPlain, u"5\tD1", 0x12, 0x00, 0, kOk, 0x12, kModuleExt},
        {kPlain, u"D1", 0x00, 0x40, 0, kOk, 0x00, kModuleExt},
        {kPlain, u"-3\tD1", 0xD3, 0x40, 0, kOk, 0xDA, 0xFFFFFFFD},
        {kPlainEX, u"5\tD1", 0x00, 0x00, 0, kOk, 0xD8, 5},
        {kPlainEX, u"5\tD1", 0xD3, 0x00, 0, kOk, 0xDA, 5},
        {kPlainEX, u"5\tD1", 0xD3, 0x40, 0, kOk, 0xDA, 5},
        {kPlainEX, u"5\tD1", 0x12, 0x00, 0, kDeviceTextRefused, 0, 0},
        {kPlainEX, u"5\tD1", 0xD8, 0x40, 0, kDeviceTextRefused, 0, 0},
        {kPlainEX, u"D1", 0x12, 0x00, 0, kOk, 0x12, kModuleExt},
        {kDetail, u"5\tD1", 0x00, 0x40, 0, kOk, 0xD8, 0x00000005},
        {kDetail, u"5\tD1", 0xD3, 0x40, 0, kOk, 0xDA, 0x00000005},
        {kDetail, u"5\tD1", 0x12, 0x40, 0, kOk, 0xD8, 0x00000005},
        {kDetail, u"5\tD1", 0xD3, 0x8040, 0, kOk, 0xDA, 0x00050005},
        {kDetail, u"5\tD1", 0x12, 0x8000, 0, kOk, 0x12, 0x00052222},
        {kDetail, u"5\tD1", 0x12, 0x0000, 0x80, kOk, 0x12, 0x00052222},
        {kDetail, u"5\tD1", 0x12, 0x0000, 0x7F, kOk, 0x12, 0x00002222},
        {kDetail, u"74565\tD1", 0x00, 0x8040, 0, kOk, 0xD8, 0x23452345}, // 0x12345
        {kDetail, u"D1", 0xD3, 0x8040, 0x80, kOk, 0xD3, kModuleExt},
    };
    Open();
    for (const Row& row : rows) {
        scripted::Script script;
        script.text.edevcode =
            FromModule(Rec(0x20, row.extensionCode, 1, kModuleExt, row.flags, 0, row.byte14));
        Script(script);
        // Both members of a pair, with and without range check, must give the same record, as the
        // lead number does not depend on that check.
        const std::vector<ConvertForm> members =
            row.group == kPlain ? std::vector{kDeviceCodeConvert, kDeviceCodeConvertNoRangeCheck}
            : row.group == kPlainEX
                ? std::vector{kDeviceCodeConvertEX, kDeviceCodeConvertNoRangeCheckEX}
                : std::vector{kDeviceCodeDetailConvert, kDeviceCodeDetailConvertNoRangeCheck};
        for (const ConvertForm form : members) {
            const Converted c = ConvertThrough(Cpu(), form, row.text, -1);
            SCOPED_TRACE(std::string(ConvertFormName(form)) + " " + Printable(row.text) + " ext " +
                         Hex(row.extensionCode) + " flags " + Hex(row.flags));
            ASSERT_EQ(c.result, row.result);
            if (row.result != kOk) {
                EXPECT_TRUE(SameBytes(c.record, Sentinel<Edevcode>()));
                continue;
            }
            EXPECT_EQ(c.record.ExtensionCode, row.expectedCode);
            EXPECT_EQ(std::uint32_t{c.record.ExtensionNumber}, row.expectedNumber)
                << Hex(c.record.ExtensionNumber);
            // The lead number goes into the extension fields only; the device number stays the
            // module's.
            EXPECT_EQ(std::uint32_t{c.record.Number}, 1U);
            // The bits that steered the lead number are not consumed: detail members return them
            // as the module set them.
            if (form.detail) {
                EXPECT_EQ(std::uint16_t{c.record.ModifierFlags}, row.flags);
                EXPECT_EQ(c.record.Reserved[0], row.byte14);
            }
        }
    }
}

// Before DeviceCheckTableMake2 no module is selected: every form refuses the text,
// unless the pre-processing fails first.
TEST_F(ScriptedHvq, NoModuleSelected) {
    // Open() is left out on purpose, as it is what selects the generator.
    for (const ConvertForm form : kConvertForms) {
        EXPECT_EQ(ConvertThrough(Cpu(), form, u"D100", 1).result, kDeviceTextRefused)
            << ConvertFormName(form);
        // The block number is checked while the text is prepared, before a module is needed, so
        // its own status wins over the general refusal.
        EXPECT_EQ(ConvertThrough(Cpu(), form, u"ER65535\\R0", 1).result, kBlockNumberInvalid)
            << ConvertFormName(form);
    }
    EXPECT_TRUE(Calls(Call::kChangeTextToEdevcode).empty());
}

// Request kinds outside the tables reach no conversion.
TEST_F(ScriptedHvq, OtherRequestKindsDoNothing) {
    // With a generator selected and a valid text, a missing conversion can only be due to the
    // request kind.
    Open();
    CString text(u"D100");
    Converted c;
    // The output slots point into c, so a stray conversion would show up as an overwritten
    // sentinel.
    void* words[6] = {nullptr, &text, &c.record, &c.count, &c.size, &c.number};
    for (const std::uint32_t kind : {2U, 4U, 12U}) {
        DeviceConvertRequest request{kind, words};
        // An unknown kind still answers kOk, so a caller cannot tell from the status that nothing
        // was converted.
        EXPECT_EQ(Plugin().DeviceConvert(Cpu(), &request), kOk) << kind;
    }
    // Kinds 1 and 11 are valid for DeviceConvert but not here, so the two exports must not share
    // one table of kinds.
    for (const std::uint32_t kind : {1U, 3U, 11U}) {
        DeviceConvertRequest request{kind, words};
        EXPECT_EQ(Plugin().DeviceConvertEX(Cpu(), &request), kOk) << kind;
    }
    // The whole log is checked rather than one kind of call, so no query of any sort may reach the
    // module.
    EXPECT_TRUE(module->Calls().empty());
    EXPECT_TRUE(SameBytes(c.record, Sentinel<Edevcode>()));
    EXPECT_EQ(c.size, kNotWritten);
    EXPECT_EQ(c.number, kNotWritten);
}

} // namespace
} // namespace qvcpu::testing
