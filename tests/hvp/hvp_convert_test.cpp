// hvp/hvp_convert_test.cpp - device conversion of the HVP kind with the built-in library,
// through the exports: every request kind, the count check at the ends of a bit device and a
// word device, which outputs each result writes, the check records, DeviceSizeCheckConvert
// and reopening the generator for another CPU type.
//
// Point counts of the built-in table used below: M 131072 (bit device), D 116480 (word
// device), X 12288 (bit device, hexadecimal numbers).
#include "frame/host_support.h"

#include <qvcpu/convert_request.h>
#include <qvcpu/result_codes.h>

#include <limits>
#include <optional>
#include <string>

namespace qvcpu::testing {
namespace {

constexpr std::int32_t kMinCount = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// ---------------------------------------------------------------------------------------
// Requests

// The six forms by the request that reaches each: DeviceConvert kinds 0, 1, 10, 11 and
// DeviceConvertEX kinds 0, 10.
constexpr ConvertForm kKind0 = kDeviceCodeConvert;
constexpr ConvertForm kKind1 = kDeviceCodeDetailConvert;
constexpr ConvertForm kKind10 = kDeviceCodeConvertNoRangeCheck;
constexpr ConvertForm kKind11 = kDeviceCodeDetailConvertNoRangeCheck;
constexpr ConvertForm kEx0 = kDeviceCodeConvertEX;
constexpr ConvertForm kEx10 = kDeviceCodeConvertNoRangeCheckEX;
using Forms = std::vector<ConvertForm>;
const Forms kEveryForm(kConvertForms.begin(), kConvertForms.end());
const Forms kDevcodeForms = {kKind0, kKind10, kEx0, kEx10};

// Outputs of one request, all sentinel-filled before the call.
struct Outputs {
    Edevcode record = Sentinel<Edevcode>();
    std::int32_t count = 0;
    std::uint32_t size = kSentinelWord;
    std::uint32_t number = kSentinelWord;
};

std::uint32_t Send(PluginHost& host, QVCPU_OBJECT cpu, ConvertForm form, const CString& text,
                   Outputs& out, bool withSize) {
    RequestWords words;
    DeviceConvertRequest request =
        TextRequest(words, form, const_cast<CString*>(&text), &out.record, &out.count,
                    withSize ? &out.size : nullptr, &out.number);
    return SendConvert(host, cpu, form, &request);
}

// One designation sent in each of forms, with the same answer expected from every one.
struct RequestRow {
    std::u16string text;
    Forms forms;
    std::int32_t count;
    bool withSize; // word 4 points at the size, else it is null
    std::uint32_t code;
    std::int32_t countOut;
    std::optional<Edevcode> record; // nothing: the record stays untouched
    std::optional<std::uint32_t> size;
    std::optional<std::uint32_t> number;
};

std::ostream& operator<<(std::ostream& os, const RequestRow& row) {
    return os << '"' << Printable(row.text) << "\" count " << row.count
              << (row.withSize ? "" : " (no size)") << " -> " << Hex(row.code);
}

constexpr std::nullopt_t kNone = std::nullopt;

// Checks one request row: the result, the count, and that exactly the expected outputs
// were written (a Devcode form writes 10 bytes of the record, the detail forms 16).
void ExpectRequest(PluginHost& host, QVCPU_OBJECT cpu, const RequestRow& row) {
    for (const ConvertForm form : row.forms) {
        SCOPED_TRACE(std::string(ConvertFormName(form)) + " " + ::testing::PrintToString(row));
        const CString text(row.text);
        Outputs out;
        out.count = row.count;
        const std::uint32_t code = Send(host, cpu, form, text, out, row.withSize);
        EXPECT_EQ(code, row.code) << Hex(code);
        EXPECT_EQ(out.count, row.countOut);
        EXPECT_EQ(text.View(), row.text) << "the text was changed";

        Edevcode expected = Sentinel<Edevcode>();
        if (row.record) {
            std::memcpy(&expected, &*row.record, form.detail ? 16 : 10);
        }
        EXPECT_EQ(Bytes(&out.record, 16), Bytes(&expected, 16));
        EXPECT_EQ(Hex(out.size), Hex(row.size.value_or(kSentinelWord)));
        EXPECT_EQ(Hex(out.number), Hex(row.number.value_or(kSentinelWord)));
    }
}

class HvpConvert : public ::testing::Test {
protected:
    PluginHost& host = Plugin();
    CpuObject cpu{Kind::HVP};
    void Run(const std::vector<RequestRow>& rows) {
        ASSERT_TRUE(cpu);
        for (const RequestRow& row : rows) {
            ExpectRequest(host, cpu.get(), row);
        }
    }
};

TEST_F(HvpConvert, TheRoadOfOneRequest) {
    Run({{u"D100", {kKind0}, 1, true, kOk, 1, Rec(0x20, 0, 100), 2, 100}});
}

TEST_F(HvpConvert, EveryRequestKind) {
    Run({
        {u"D100", kEveryForm, 1, true, kOk, 1, Rec(0x20, 0, 100), 2, 100},
        {u"d100", {kKind0}, 1, true, kOk, 1, Rec(0x20, 0, 100), 2, 100},
        {u"U3E0\\G10", {kKind0, kEx0}, 1, true, kOk, 1, Rec(0x23, 0xD0, 10, 0x3E0), 2, 10},
        {u"X10", {kKind0}, 1, true, kOk, 1, Rec(0x10, 0, 16), 1, 16},
        {u"X1F", {kEx0}, 1, true, kOk, 1, Rec(0x10, 0, 31), 1, 31},
        {u"X1F", {kKind0}, 1, true, kNumberOutOfRange, 1, kNone, kNone, kNone},
        // Bit and digit designations: refused by the Devcode forms, converted with their
        // modifiers by the detail forms.
        {u"D100.F", kDevcodeForms, 1, true, kDeviceTextRefused, 1, kNone, kNone, kNone},
        {u"K4M0", kDevcodeForms, 1, true, kDeviceTextRefused, 1, kNone, kNone, kNone},
        {u"K4M0", {kKind0}, -1, false, kDeviceTextRefused, -1, kNone, kNone, kNone},
        {u"D100.F",
         {kKind1, kKind11},
         1,
         true,
         kOk,
         1,
         Rec(0x20, 0, 100, 0, 0x0004, 0x000F),
         1,
         100},
        {u"K4M0", {kKind1}, 1, true, kOk, 1, Rec(0x01, 0, 0, 0, 0x0010, 0x00C0), 2, 0},
        {u"K8M0", {kKind1}, 1, true, kOk, 1, Rec(0x01, 0, 0, 0, 0x0010, 0x01C0), 3, 0},
        {u"K4M0", {kKind11}, -1, false, kOk, -1, Rec(0x01, 0, 0, 0, 0x0010, 0x00C0), kNone, 0},
    });
}

TEST_F(HvpConvert, BitDevicesOffA16PointBoundary) {
    Run({
        {u"M16", {kKind0}, 1, true, kOk, 1, Rec(0x01, 0, 16), 1, 16},
        {u"M16", {kKind0}, 0, true, kOk, 0, Rec(0x01, 0, 16), 1, 16},
        {u"M15", {kKind0}, 1, true, kNumberOutOfRange, 1, kNone, kNone, kNone},
        {u"M15", {kKind0}, -1, true, kNumberOutOfRange, -1, kNone, kNone, kNone},
        {u"M15", {kKind0}, 1, false, kNumberOutOfRange, 1, kNone, kNone, kNone},
        // A count of 0 still asks for the alignment.
        {u"M15", {kKind0}, 0, false, kNumberOutOfRange, 0, kNone, kNone, kNone},
        // Neither a size nor a count check: nothing asks for the alignment.
        {u"M15", {kKind0}, -1, false, kOk, -1, Rec(0x01, 0, 15), kNone, 15},
        {u"M15", {kKind10}, 1, true, kNumberOutOfRange, 1, kNone, kNone, kNone},
        // Counted in points, or with modifiers allowed: no alignment.
        {u"M15", {kEx0}, 1, true, kOk, 1, Rec(0x01, 0, 15), 1, 15},
        {u"M15", {kEx10}, 1, false, kOk, 1, Rec(0x01, 0, 15), kNone, 15},
        {u"M15", {kKind1}, 1, true, kOk, 1, Rec(0x01, 0, 15), 1, 15},
    });
}

// The count check at the end of the bit device M (131072 points): DeviceConvert counts in
// 16-point words, DeviceConvertEX in points. On 0x1802005 the reduced count and the size
// (and, for DeviceConvertEX, the number) are written, nothing else.
TEST_F(HvpConvert, CountsAtTheEndOfABitDevice) {
    Run({
        {u"M131056", {kKind0}, 1, true, kOk, 1, Rec(0x01, 0, 131056), 1, 131056},
        {u"M131056", {kKind0}, 0, true, kOk, 0, Rec(0x01, 0, 131056), 1, 131056},
        {u"M131056", {kKind0}, -1, true, kOk, -1, Rec(0x01, 0, 131056), 1, 131056},
        {u"M131056", {kKind0}, 2, true, kCountReduced, 1, kNone, 1, kNone},
        {u"M131056", {kKind0}, 2, false, kCountReduced, 1, kNone, kNone, kNone},
        {u"M0", {kKind0}, 8192, true, kOk, 8192, Rec(0x01, 0, 0), 1, 0},
        {u"M0", {kKind0}, 8193, true, kCountReduced, 8192, kNone, 1, kNone},
        {u"M16", {kKind10}, 8192, true, kCountReduced, 8191, kNone, 1, kNone},
        // count x 16 overflows 32 bits: the check is made in 64 bits.
        {u"M16", {kKind0}, 0x10000000, true, kCountReduced, 8191, kNone, 1, kNone},
        {u"M0", {kKind0}, 0x10000000, true, kCountReduced, 8192, kNone, 1, kNone},
        {u"M0", {kKind0}, 0x10000001, true, kCountReduced, 8192, kNone, 1, kNone},
        {u"M16", {kKind0}, kMaxCount, true, kCountReduced, 8191, kNone, 1, kNone},
        // A negative End is compared unsigned: it reads as huge.
        {u"M16", {kKind0}, -2, true, kCountReduced, 8191, kNone, 1, kNone},
        {u"M0", {kKind0}, kMinCount, true, kCountReduced, 8192, kNone, 1, kNone},
        // The detail form counts in words without the alignment; the reduced count is
        // divided toward zero.
        {u"M15", {kKind1}, 8192, true, kCountReduced, 8191, kNone, 1, kNone},
        {u"M131071", {kKind1}, 1, true, kCountReduced, 0, kNone, 1, kNone},
        {u"M131071", {kKind1}, 0, true, kOk, 0, Rec(0x01, 0, 131071), 1, 131071},
        {u"M1", {kKind11}, -2, true, kCountReduced, 8191, kNone, 1, kNone},
        // A bit of a word counts as a bit device over the word device's points (116480).
        {u"D116479.F", {kKind1}, 1, true, kCountReduced, 0, kNone, 1, kNone},
        {u"D116464.F", {kKind1}, 1, true, kOk, 1, Rec(0x20, 0, 116464, 0, 4, 0xF), 1, 116464},
        // Counted in points.
        {u"M131071", {kEx0}, 1, true, kOk, 1, Rec(0x01, 0, 131071), 1, 131071},
        {u"M131071", {kEx0}, 2, true, kCountReduced, 1, kNone, 1, 131071},
        {u"M131071", {kEx10}, 2, false, kCountReduced, 1, kNone, kNone, 131071},
        {u"M0", {kEx0}, 131072, true, kOk, 131072, Rec(0x01, 0, 0), 1, 0},
        {u"M0", {kEx0}, kMaxCount, true, kCountReduced, 131072, kNone, 1, 0},
        {u"M0", {kEx0}, -2, true, kCountReduced, 131072, kNone, 1, 0},
        {u"M0", {kEx0}, kMinCount, true, kCountReduced, 131072, kNone, 1, 0},
        // count + number is 3: not negative, within the range.
        {u"M5", {kEx0}, -2, true, kOk, -2, Rec(0x01, 0, 5), 1, 5},
        {u"M131072", {kEx0}, -1, true, kNumberOutOfRange, -1, kNone, kNone, kNone},
    });
}

// The count check at the end of the word device D (116480 points): every form counts in
// points.
TEST_F(HvpConvert, CountsAtTheEndOfAWordDevice) {
    Run({
        {u"D116479", {kKind0}, 1, true, kOk, 1, Rec(0x20, 0, 116479), 2, 116479},
        {u"D116479", {kKind0}, 2, true, kCountReduced, 1, kNone, 2, kNone},
        {u"D116479", {kKind0}, 2, false, kCountReduced, 1, kNone, kNone, kNone},
        {u"D116479", {kKind1}, 2, true, kCountReduced, 1, kNone, 2, kNone},
        {u"D116479", {kEx0}, 2, true, kCountReduced, 1, kNone, 2, 116479},
        {u"D0", {kKind0}, 116480, true, kOk, 116480, Rec(0x20, 0, 0), 2, 0},
        {u"D0", {kKind0}, 116481, true, kCountReduced, 116480, kNone, 2, kNone},
        {u"D0", {kKind0}, 0, true, kOk, 0, Rec(0x20, 0, 0), 2, 0},
        {u"D100", {kKind0}, kMaxCount, true, kCountReduced, 116380, kNone, 2, kNone},
        {u"D116479", {kKind0}, kMaxCount, true, kCountReduced, 1, kNone, 2, kNone},
        {u"D0", {kKind0}, -2, true, kCountReduced, 116480, kNone, 2, kNone},
        {u"D116479", {kKind0}, kMinCount, true, kCountReduced, 1, kNone, 2, kNone},
        {u"D100", {kKind0}, -2, true, kOk, -2, Rec(0x20, 0, 100), 2, 100},
        {u"D116479", {kKind0}, -1, true, kOk, -1, Rec(0x20, 0, 116479), 2, 116479},
        {u"D116480", {kKind0}, -1, true, kNumberOutOfRange, -1, kNone, kNone, kNone},
        {u"U3E0\\G268435455", {kKind0}, 2, true, kCountReduced, 1, kNone, 2, kNone},
    });
}

// Every failure other than 0x1802005 leaves every output untouched.
TEST_F(HvpConvert, OtherFailuresWriteNothing) {
    std::vector<RequestRow> rows;
    const std::pair<std::u16string, std::uint32_t> texts[] = {
        {u"", kDeviceTextRefused},       {u"Q100", kDeviceTextRefused},
        {u"D", kDeviceTextRefused},      {u"\tD100", kDeviceTextRefused},
        {u"K4D0", kDeviceTextRefused},   {u"M0.1", kDeviceTextRefused},
        {u"D ", kNumberOutOfRange},      {u"DA", kNumberOutOfRange},
        {u"D116480", kNumberOutOfRange}, {u"D100\\G10", kNumberOutOfRange},
        {u"U3E0", kNumberOutOfRange},    {u"U0\\HG10", kNumberOutOfRange},
        {u"K9M0", kNumberOutOfRange},    {u"D100.10", kNumberOutOfRange},
        {u"D100 X", kNumberOutOfRange},
    };
    for (const auto& [text, code] : texts) {
        rows.push_back({text, kEveryForm, 1, true, code, 1, kNone, kNone, kNone});
    }
    Run(rows);
}

TEST_F(HvpConvert, DesignationsOf100CharactersAreRefused) {
    const std::u16string fits = Padded(u"D100", 99);
    const std::u16string tooLong = Padded(u"D100", 100);
    const std::u16string leading = u"    " + Padded(u"D100", 96);
    Run({
        {fits, {kKind0, kKind1, kEx0}, 1, true, kOk, 1, Rec(0x20, 0, 100), 2, 100},
        {tooLong, kEveryForm, 1, true, kDeviceTextRefused, 1, kNone, kNone, kNone},
        {tooLong, {kKind10}, -1, false, kDeviceTextRefused, -1, kNone, kNone, kNone},
        {leading, {kKind0}, 1, true, kDeviceTextRefused, 1, kNone, kNone, kNone},
        {Padded(u"D116480", 100), {kKind0}, 1, true, kDeviceTextRefused, 1, kNone, kNone, kNone},
    });
}

// ---------------------------------------------------------------------------------------
// Check records

// The check conversions and their NoRangeCheck twins, which answer as they do.
const std::vector<CheckForm> kPlainChecks = {CheckForm::kConvert, CheckForm::kNoRangeCheck};
const std::vector<CheckForm> kExChecks = {CheckForm::kConvertEX, CheckForm::kNoRangeCheckEX};

// The tool and Python pick a check form by its two switches; each of the four is reached by
// exactly its own, and converts in the plain form with them.
TEST(CheckForms, EachIsPickedByItsRangeCheckAndEx) {
    for (const CheckForm form : {CheckForm::kConvert, CheckForm::kConvertEX,
                                 CheckForm::kNoRangeCheck, CheckForm::kNoRangeCheckEX}) {
        SCOPED_TRACE(CheckFormName(form));
        const ConvertForm plain = ConvertFormOf(form);
        EXPECT_FALSE(plain.detail);
        EXPECT_EQ(CheckFormOf(plain.rangeCheck, plain.ex), form);
    }
}

// A check record of text, count and extended whose outputs hold sentinels.
DeviceCheckRecord CheckRecord(std::u16string_view text, std::int32_t count,
                              std::uint32_t extended) {
    return SentinelCheckRecord(text, count, extended, u"keep");
}

// One check record sent through each of forms, with the same answer expected from each.
struct CheckRow {
    std::vector<CheckForm> forms;
    std::u16string text;
    std::int32_t count;
    std::uint32_t extended;
    std::uint32_t code;
    std::int32_t countOut;
    std::optional<std::u16string> name; // nothing: the name stays "keep"
    std::optional<std::uint32_t> number;
    std::optional<std::uint32_t> size;
    std::optional<std::uint32_t> radix;
};

std::ostream& operator<<(std::ostream& os, const CheckRow& row) {
    return os << '"' << Printable(row.text) << "\" count " << row.count << " extended "
              << row.extended << " -> " << Hex(row.code);
}

TEST(HvpCheck, FillsTheCheckRecordAndItsNoRangeCheckTwinDoesTheSame) {
    PluginHost& host = Plugin();
    CpuObject cpu(Kind::HVP);
    ASSERT_TRUE(cpu);
    const CheckRow rows[] = {
        {kPlainChecks, u"D100", 1, 0, kOk, 1, u"D", 100, 2, 10},
        {kPlainChecks, u"D100", -1, 0, kOk, -1, u"D", 100, 2, 10},
        {kPlainChecks, u"X10", 1, 0, kOk, 1, u"X", 16, 1, 16},
        {kPlainChecks, u"U3E0\\G10", 1, 0, kOk, 1, u"U3E0\\G", 10, 2, 10},
        {kPlainChecks, u"UA\\G5", 1, 0, kOk, 1, u"U0A\\G", 5, 2, 10},
        {kPlainChecks, u"D100.F", 1, 1, kOk, 1, u"D", 100, 1, 10},
        {kPlainChecks, u"K4M0", 1, 1, kOk, 1, u"M", 0, 2, 10},
        {kPlainChecks, u"X1F", 1, 1, kOk, 1, u"X", 31, 1, 16},
        {kPlainChecks, u"D100.F", 1, 0, kDeviceTextRefused, 1, kNone, kNone, kNone, kNone},
        {kPlainChecks, u"X1F", 1, 0, kNumberOutOfRange, 1, kNone, kNone, kNone, kNone},
        {kPlainChecks, u"Q1", 1, 0, kDeviceTextRefused, 1, kNone, kNone, kNone, kNone},
        {kPlainChecks, u"D116480", 1, 1, kNumberOutOfRange, 1, kNone, kNone, kNone, kNone},
        {kPlainChecks, Padded(u"D1", 100), 1, 0, kDeviceTextRefused, 1, kNone, kNone, kNone, kNone},
        {kPlainChecks, u"D116479", 2, 0, kCountReduced, 1, kNone, kNone, 2, kNone},
        {kPlainChecks, u"M131056", 2, 1, kCountReduced, 1, kNone, kNone, 1, kNone},
        {kExChecks, u"M15", 1, 0, kOk, 1, u"M", 15, 1, 10},
        {kExChecks, u"X1F", 1, 0, kOk, 1, u"X", 31, 1, 16},
        {kExChecks, u"D116479", 2, 0, kCountReduced, 1, kNone, 116479, 2, kNone},
        {kExChecks, u"M131071", 2, 0, kCountReduced, 1, kNone, 131071, 1, kNone},
        {kExChecks, u"D100.F", 1, 0, kDeviceTextRefused, 1, kNone, kNone, kNone, kNone},
        {kExChecks, u"Q1", 1, 0, kDeviceTextRefused, 1, kNone, kNone, kNone, kNone},
        // With the extended flag set: no conversion, an empty name, nothing else changes.
        {kExChecks, u"D100", 1, 1, kOk, 1, u"", kNone, kNone, kNone},
        {kExChecks, u"Q1", 5, 0xFFFFFFFF, kOk, 5, u"", kNone, kNone, kNone},
        {kExChecks, u"D116479", 2, 2, kOk, 2, u"", kNone, kNone, kNone},
    };
    for (const CheckRow& row : rows) {
        for (const CheckForm form : row.forms) {
            SCOPED_TRACE(std::string(CheckFormName(form)) + " " + ::testing::PrintToString(row));
            DeviceCheckRecord record = CheckRecord(row.text, row.count, row.extended);
            const std::uint32_t code = SendCheck(host, cpu.get(), form, &record);
            EXPECT_EQ(code, row.code) << Hex(code);
            EXPECT_EQ(record.text.View(), row.text);
            EXPECT_EQ(record.count, row.countOut);
            EXPECT_EQ(record.extended, row.extended);
            EXPECT_EQ(Printable(record.name.View()), Printable(row.name.value_or(u"keep")));
            EXPECT_EQ(Hex(record.number), Hex(row.number.value_or(kSentinelWord)));
            EXPECT_EQ(Hex(record.size), Hex(row.size.value_or(kSentinelWord)));
            EXPECT_EQ(Hex(record.radix), Hex(row.radix.value_or(kSentinelWord)));
        }
    }
}

// ---------------------------------------------------------------------------------------
// DeviceSizeCheckConvert

struct SizeRow {
    std::u16string text;
    std::uint32_t code;
    std::optional<Devcode> record; // nothing: untouched
};

std::ostream& operator<<(std::ostream& os, const SizeRow& row) {
    return os << '"' << Printable(row.text) << "\" -> " << Hex(row.code);
}

TEST(HvpSizeCheck, ConvertsWithoutCountOrSizeAndMapsEveryFailure) {
    PluginHost& host = Plugin();
    CpuObject cpu(Kind::HVP);
    ASSERT_TRUE(cpu);
    const SizeRow rows[] = {
        {u"D100", kOk, Devcode{0x20, 0, 100, 0}},
        {u"M15", kOk, Devcode{0x01, 0, 15, 0}},
        {u"U3E0\\G10", kOk, Devcode{0x23, 0xD0, 10, 0x3E0}},
        {Padded(u"D100", 99), kOk, Devcode{0x20, 0, 100, 0}},
        {u"D116480", kNumberOutOfRange, kNone},
        {u"Q1", kNumberOutOfRange, kNone},
        {u"", kNumberOutOfRange, kNone},
        {u"K4M0", kNumberOutOfRange, kNone},
        {u"D100.F", kNumberOutOfRange, kNone},
        {Padded(u"D100", 100), kDeviceTextRefused, kNone},
    };
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row));
        const CString text(row.text);
        Devcode record = Sentinel<Devcode>();
        const std::uint32_t code = host.DeviceSizeCheckConvert(cpu.get(), &text, &record);
        EXPECT_EQ(code, row.code) << Hex(code);
        const Devcode expected = row.record.value_or(Sentinel<Devcode>());
        EXPECT_EQ(Bytes(&record, sizeof(record)), Bytes(&expected, sizeof(expected)));
        EXPECT_EQ(host.DeviceSizeCheckConvert(cpu.get(), &text, nullptr), row.code);
    }
}

// ---------------------------------------------------------------------------------------
// Reopening the generator for the host's CPU type

// Runs every conversion on D100 and checks that each answers as the holder's state says,
// writing nothing when it fails.
void ExpectConversions(PluginHost& host, QVCPU_OBJECT cpu, bool served) {
    if (served) {
        ExpectRequest(host, cpu, {u"D100", kEveryForm, 1, true, kOk, 1, Rec(0x20, 0, 100), 2, 100});
    } else {
        ExpectRequest(host, cpu,
                      {u"D100", kEveryForm, 1, true, kDeviceTextRefused, 1, kNone, kNone, kNone});
    }
    for (const CheckForm form : {CheckForm::kConvert, CheckForm::kConvertEX}) {
        SCOPED_TRACE(CheckFormName(form));
        DeviceCheckRecord record = CheckRecord(u"D100", 1, 0);
        const std::uint32_t code = SendCheck(host, cpu, form, &record);
        EXPECT_EQ(code, served ? kOk : kDeviceTextRefused) << Hex(code);
        EXPECT_EQ(record.name, served ? u"D" : u"keep");
        EXPECT_EQ(record.number, served ? 100u : kSentinelWord);
    }
    const CString text(u"D100");
    Devcode devcode = Sentinel<Devcode>();
    EXPECT_EQ(host.DeviceSizeCheckConvert(cpu, &text, &devcode), served ? kOk : kNumberOutOfRange);
    EXPECT_EQ(std::uint32_t{devcode.Number}, served ? 100u : kSentinelWord); // a packed field

    Edevcode edevcode = Rec(0x20, 0, 100);
    CString out(u"old");
    RequestWords words;
    DeviceConvertRequest request = FormatRequest(words, &out, &edevcode);
    EXPECT_EQ(host.DeviceConvert(cpu, &request), served ? kOk : kNoCodeGenerator);
    EXPECT_EQ(out, served ? u"D100" : u"old");
}

TEST(HvpReopen, AnUnservedCpuTypeLeavesTheHolderWithoutLibraryUntilReopened) {
    PluginHost& host = Plugin();
    CpuObject cpu(Kind::HVP);
    ASSERT_TRUE(cpu);
    alignas(4) std::uint16_t table[2 + 4] = {4, 0, 4, 0, 0x3300, 0x0042};
    auto* check = reinterpret_cast<DeviceCheckTable*>(table);

    host.DeviceCheckTableMake2(cpu.get(), check, 0x2011);
    {
        SCOPED_TRACE("CPU type 0x2011");
        // The table is built even though the generator could not be opened.
        EXPECT_EQ(host.DevicePointTableSizeGet(cpu.get()), 12u);
        ExpectConversions(host, cpu.get(), false);
    }
    const std::pair<std::uint32_t, bool> types[] = {
        {0x1012, true},
        {0x1020, false},
        {0x1010, true},
        {0x100F, false},
        {0x1018, true},
        {0x101C, true},
        {0, false},
        {0x101F, true},
        {0x1011, true},
        {0x1011, true},
        // Only the bits 0xFFF0 of the type select the family.
        {0x11011, true},
        {0x1021, false},
    };
    for (const auto& [type, served] : types) {
        SCOPED_TRACE("CPU type " + Hex(type));
        host.DeviceCheckTableMake2(cpu.get(), nullptr, type);
        ExpectConversions(host, cpu.get(), served);
    }
}

} // namespace
} // namespace qvcpu::testing
