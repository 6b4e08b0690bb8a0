// cpu/text_convert_test.cpp - request kind 3 (record to designation text), through the
// exports: the family's DeviceTextConvert in the plain and the HVP kind.
#include "frame/host_support.h"

#include <qvcpu/convert_request.h>
#include <qvcpu/result_codes.h>

namespace qvcpu::testing {
namespace {

// Runs DeviceConvert kind 3: the record in, the text out.
std::uint32_t RecordToText(PluginHost& host, QVCPU_OBJECT cpu, Edevcode* record, CString* text) {
    RequestWords words;
    DeviceConvertRequest request = FormatRequest(words, text, record);
    return host.DeviceConvert(cpu, &request);
}

struct TextRow {
    Edevcode record;
    std::uint32_t code;
    std::u16string_view text; // on 0; otherwise the text stays "old"
};

std::ostream& operator<<(std::ostream& os, const TextRow& row) {
    return os << Bytes(&row.record, sizeof(row.record)) << " -> " << Hex(row.code);
}

TEST(DeviceTextConvert, FormatsThroughTheHvpKindsHolder) {
    PluginHost& host = Plugin();
    CpuObject cpu(Kind::HVP);
    ASSERT_TRUE(cpu);
    const TextRow rows[] = {
        {{0x20, 0, 100, 0, 0, 0, {0, 0}}, kOk, u"D100"},
        {{0x10, 0, 10, 0, 0, 0, {0, 0}}, kOk, u"X0A"},
        {{0x01, 0, 0, 0, 0x0010, 0x00C0, {0, 0}}, kOk, u"K4M0"},
        {{0x20, 0, 100, 0, 0x0004, 0x000F, {0, 0}}, kOk, u"D100.F"},
        {{0x23, 0xD0, 10, 0x3E0, 0, 0, {0, 0}}, kOk, u"U3E0\\G10"},
        // The range check is off: a number beyond the device's range still formats.
        {{0x20, 0, 200000, 0, 0, 0, {0, 0}}, kOk, u"D200000"},
        // The generator's codes pass through unchanged.
        {{0, 0, 0, 0, 0, 0, {0, 0}}, kDeviceCodeNotFound, u""},
        {{0x23, 0, 10, 0, 0, 0, {0, 0}}, kDeviceCodeNotFound, u""},
        {{0x20, 0, 100, 0, 0x0001, 0, {0, 0}}, kModifiersUnsupported, u""},
    };
    for (TextRow row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row));
        const Edevcode before = row.record;
        CString text(u"old");
        const std::uint32_t code = RecordToText(host, cpu.get(), &row.record, &text);
        EXPECT_EQ(code, row.code) << Hex(code);
        EXPECT_EQ(Printable(text.View()), Printable(row.code == kOk ? row.text : u"old"));
        EXPECT_TRUE(SameBytes(row.record, before)) << "the record was changed";
    }
}

TEST(DeviceTextConvert, NullRecordIsRefusedInEveryKind) {
    PluginHost& host = Plugin();
    for (const Kind kind : {Kind::H, Kind::HVP}) {
        SCOPED_TRACE(KindName(kind));
        CpuObject cpu(kind);
        ASSERT_TRUE(cpu);
        CString text(u"old");
        EXPECT_EQ(RecordToText(host, cpu.get(), nullptr, &text), kDeviceTextRefused);
        EXPECT_EQ(text, u"old");
    }
}

TEST(DeviceTextConvert, PlainKindHasNoGeneratorToFormatWith) {
    PluginHost& host = Plugin();
    CpuObject cpu(Kind::H);
    ASSERT_TRUE(cpu);
    Edevcode record{0x20, 0, 100, 0, 0, 0, {0, 0}};
    CString text(u"old");
    EXPECT_EQ(RecordToText(host, cpu.get(), &record, &text), kNoCodeGenerator);
    EXPECT_EQ(text, u"old");
    // Building a table skips the generator step and changes nothing about that.
    host.DeviceCheckTableMake2(cpu.get(), nullptr, 0x1011);
    EXPECT_EQ(RecordToText(host, cpu.get(), &record, &text), kNoCodeGenerator);
    EXPECT_EQ(text, u"old");
}

} // namespace
} // namespace qvcpu::testing
