// hvq/no_gate_test.cpp - an HVQ object whose code-generator gate could not be allocated.
//
// The gate is the first non-throwing allocation of the HVQ constructor; failing it leaves
// the object without a gate, and every operation answers as without a selected module.
#include "hvq/hvq_test_support.h"
#include "hvq/nothrow_fault.h"

namespace qvcpu::testing {
namespace {

TEST_F(ScriptedHvq, WithoutGateEveryOperationAnswersAsWithoutModule) {
    module->CallsClear();
    NothrowFailNext();
    CpuObject hvq(Kind::HVQ);
    ASSERT_TRUE(NothrowFailed());
    ASSERT_TRUE(hvq);
    QVCPU_OBJECT object = hvq.get();

    Plugin().DeviceCheckTableMake2(object, nullptr, kWCpuType);
    EXPECT_EQ(Plugin().DevicePointTableSizeGet(object), 4U);
    for (const ConvertForm form : kConvertForms) {
        const Converted c = ConvertThrough(object, form, u"D100", 1);
        EXPECT_EQ(c.result, kDeviceTextRefused) << ConvertFormName(form);
        EXPECT_EQ(c.size, kSentinelWord);
        EXPECT_EQ(ConvertThrough(object, form, u"ER65535\\R0", 1).result, kBlockNumberInvalid);
    }
    for (const std::uint32_t extended : {0U, 1U}) {
        DeviceCheckRecord record;
        record.text = u"X0";
        record.count = -1;
        record.extended = extended;
        EXPECT_EQ(Plugin().DeviceCheckConvert(object, &record), kDeviceTextRefused);
        EXPECT_EQ(Plugin().DeviceCheckConvertEX(object, &record), kDeviceTextRefused);
        EXPECT_EQ(Plugin().DeviceCheckConvertNoRangeCheck(object, &record), kDeviceTextRefused);
        EXPECT_EQ(Plugin().DeviceCheckConvertNoRangeCheckEX(object, &record), kDeviceTextRefused);
    }
    Edevcode record = FromModule(Rec(0x20, 0, 1));
    CString text(u"old");
    RequestWords words;
    DeviceConvertRequest request = FormatRequest(words, &text, &record);
    EXPECT_EQ(Plugin().DeviceConvert(object, &request), kNoCodeGenerator);
    EXPECT_EQ(text, u"old");
    std::uint32_t v[4] = {1, 2, 3, 4};
    EXPECT_EQ(Plugin().DeviceSequenceConvert(object, 0, &v[0], &v[1], &v[2], &v[3], 0, 0),
              kNoCodeGenerator);
    EXPECT_EQ(v[0], 1U);
    CString designation(u"D1");
    EXPECT_EQ(Plugin().DeviceSizeCheckConvert(object, &designation, nullptr), kNumberOutOfRange);
    EXPECT_EQ(Plugin().GetNopCodeData(object), kDefaultNop);
    EXPECT_EQ(Plugin().GetNopCodeData(object), kDefaultNop);
    // No module object was made for it and no call reached the module.
    EXPECT_TRUE(module->Calls().empty());
}

} // namespace
} // namespace qvcpu::testing
