// tests/host/host_library_test.cpp - Plugin and Cpu through the built plug-in.
#include <qvcpu/host/host.h>

#include "host/plugin_host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifndef QVCPU_PLUGIN_PATH
#error "QVCPU_PLUGIN_PATH must name the built plug-in"
#endif

namespace qvcpu::host {
namespace {

// A field of a packed record, read by value (the assertion macros bind references, which a
// packed field cannot have).
template <class T>
T Value(T field) {
    return field;
}

// Passes an explicit path, which wins over QVCPU_PLUGIN, so a variable set in the surrounding
// shell cannot change which library is under test.
Plugin LoadBuilt() {
    return Plugin::Load({QVCPU_PLUGIN_PATH, ""});
}

// Whether the plug-in is still mapped in this process.
bool PluginMapped() {
    // RTLD_NOLOAD makes dlopen look the library up without loading it: the handle is null unless
    // the library is already mapped, so the question does not change the answer.
    void* handle = dlopen(QVCPU_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    // A successful lookup also takes a reference. Without this dlclose the probe itself would keep
    // the library mapped, and the later check that it has gone would fail.
    dlclose(handle);
    return true;
}

// Sets an environment variable for one scope, or removes it when value is null, and puts the
// former state back at the end. The name is kept as a pointer, so it must outlive the object; the
// tests pass string literals.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string because the pointer from getenv may stop being valid once
            // setenv or unsetenv changes the variable.
            old_ = old;
            // Tells a variable that was set to an empty text from one that was not set, which old_
            // alone cannot do.
            had_ = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // A variable that did not exist before is removed again rather than left behind with an
        // empty value.
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(Plugin, LoadFailureCarriesTheLoaderError) {
    try {
        Plugin::Load({"/nonexistent/libQVCPU_MOTION_HVP.so", ""});
        // FAIL ends the test here. Without it, a load that threw nothing would pass without any of
        // the checks in the handler having run.
        FAIL() << "no LoadError";
    } catch (const LoadError& error) {
        // The message has to carry two things: the path that was tried and the system's own words
        // for why it could not be opened.
        const std::string what = error.what();
        EXPECT_NE(what.find("/nonexistent/libQVCPU_MOTION_HVP.so"), std::string::npos) << what;
        EXPECT_NE(what.find("No such file or directory"), std::string::npos) << what;
    }
    // A shared object that is not the plug-in: the missing export is named.
    try {
        // A bare name is looked up on the loader's search path, so the library itself opens and
        // the failure comes from the later search for the export.
        Plugin::Load({"libm.so.6", ""});
        FAIL() << "no LoadError";
    } catch (const LoadError& error) {
        EXPECT_NE(std::string(error.what()).find("export CommunicationCPUH is missing"),
                  std::string::npos)
            << error.what();
    }
}

TEST(Plugin, FindsThePlugInByEnvironmentThenByTheRecordedPath) {
    {
        // The inner block ends this override before the next one begins, so each ScopedEnv saves
        // and restores the right state.
        const ScopedEnv env("QVCPU_PLUGIN", "/nonexistent/by-environment.so");
        // The recorded path would load, so a LoadError here proves that the environment is asked
        // first and that a bad value there does not fall back to the recorded path.
        EXPECT_THROW(Plugin::Load(), LoadError);
        // An explicit path wins over the environment.
        EXPECT_EQ(Plugin::Load({QVCPU_PLUGIN_PATH, ""}).Path(), QVCPU_PLUGIN_PATH);
    }
    // With the variable removed for the rest of the test, Load has to use the path recorded in the
    // build.
    const ScopedEnv env("QVCPU_PLUGIN", nullptr);
    EXPECT_EQ(Plugin::Load().Path(), QVCPU_PLUGIN_PATH);
    EXPECT_THROW(Plugin::LoadWithDefault({}, ""), LoadError);
}

TEST(Plugin, UnloadsOnlyAfterItsLastCpu) {
    // A precondition on the whole process: a Plugin or Cpu still alive from an earlier test would
    // keep the library mapped and make the final check meaningless.
    ASSERT_FALSE(PluginMapped());
    // The optional lets the Cpu be made inside the inner block, outlive the Plugin declared there,
    // and be destroyed at a chosen moment.
    std::optional<Cpu> cpu;
    {
        Plugin plugin = LoadBuilt();
        EXPECT_TRUE(PluginMapped());
        cpu.emplace(plugin.MakeCpu(Kind::Hvp));
    }
    // The Plugin is gone; its Cpu still holds the library.
    ASSERT_TRUE(PluginMapped());
    // Being mapped is not enough: a real conversion shows that the object can still call into the
    // library after its Plugin has been destroyed.
    EXPECT_EQ(Value(cpu->Convert("D100")->record.Number), 100u);
    // Destroys the Cpu, the last holder of the library, so the unloading must happen as part of
    // this step.
    cpu.reset();
    EXPECT_FALSE(PluginMapped());
}

TEST(Plugin, MovesAndItsMovedFromSideRefusesWork) {
    Plugin first = LoadBuilt();
    Plugin second = std::move(first);
    // A moved-from Plugin reports its misuse with a logic_error instead of calling through a
    // library it no longer holds.
    EXPECT_THROW(first.MakeCpu(Kind::Hvp), std::logic_error); // NOLINT: use after move on purpose
    Cpu a = second.MakeCpu(Kind::Hvp);
    Cpu b = std::move(a);
    // The handle has passed to b and the source is left null, so one object in the plug-in does
    // not end up with two owners.
    EXPECT_EQ(a.Handle(), nullptr); // NOLINT
    EXPECT_TRUE(b.Convert("D100").Ok());
    Cpu c = second.MakeCpu(Kind::H);
    c = std::move(b); // the H object is deleted, the HVP object moves in
    // The kind travels with the handle. A move assignment that took just the handle would leave c
    // calling itself an H object.
    EXPECT_EQ(c.GetKind(), Kind::Hvp);
    EXPECT_TRUE(c.Convert("D100").Ok());
}

TEST(Plugin, KindNamesReadBack) {
    for (const Kind kind : {Kind::H, Kind::Hvp, Kind::Hvq}) {
        EXPECT_EQ(KindFromName(KindName(kind)), kind);
    }
    // Capital letters are accepted, while the incomplete name in the next check is not stretched
    // to one of the longer kinds.
    EXPECT_EQ(KindFromName("HVP"), Kind::Hvp);
    EXPECT_FALSE(KindFromName("hv").has_value());
}

// Gives each test its own Plugin and Cpu, so tables made or explanations switched off in one test
// do not reach the next.
class HvpCpu : public ::testing::Test {
protected:
    Plugin plugin_ = LoadBuilt();
    // Must stay below plugin_: members are initialised in order of declaration, and this one is
    // made from the other.
    Cpu cpu_ = plugin_.MakeCpu(Kind::Hvp);
};

// One request with its expected answer. Fields that do not apply to the row's result code hold 0
// or an empty text and are not compared, apart from reason, which the failure branch checks.
struct ConvertRow {
    const char* text;
    // Points asked for from the designation onwards; kNoCountCheck asks for none to be checked and
    // comes back unchanged in countOut.
    std::int32_t count;
    ResultCode code;
    std::uint8_t deviceCode; // on success
    std::uint32_t number;    // on success
    std::uint32_t size;      // on success and on kCountReduced
    std::int32_t countOut;   // on success and on kCountReduced
    const char* reason;      // on failure: the explanation's token
};

TEST_F(HvpCpu, ConvertAnswersRecordsAndFailures) {
    // The D rows meet the end of the range at 116479: five points from D116478 do not fit, but
    // 116478 and 116479 do, so the count comes back as 2. X numbers are hexadecimal: X1F is point
    // 31, not a multiple of 16, so word access refuses it, whereas M16 starts on such a boundary
    // and passes.
    const ConvertRow rows[] = {
        {"D100", 1, kOk, 0x20, 100, kSizeWord, 1, ""},
        {"d100", 1, kOk, 0x20, 100, kSizeWord, 1, ""},
        {"M16", 1, kOk, 0x01, 16, kSizeBit, 1, ""},
        {"D116479", kNoCountCheck, kOk, 0x20, 116479, kSizeWord, kNoCountCheck, ""},
        {"D116478", 5, kCountReduced, 0, 0, kSizeWord, 2, "count"},
        {"X1F", 1, kNumberOutOfRange, 0, 0, 0, 0, "bit_boundary"},
        {"X3000", 1, kNumberOutOfRange, 0, 0, 0, 0, "out_of_range"},
        {"K4M0", 1, kDeviceTextRefused, 0, 0, 0, 0, "needs_detail"},
        {"Q5", 1, kDeviceTextRefused, 0, 0, 0, 0, "unknown_device"},
        {"", 1, kDeviceTextRefused, 0, 0, 0, 0, "syntax"},
        {"1\tD100", 1, kDeviceTextRefused, 0, 0, 0, 0, "lead_number"},
    };
    for (const ConvertRow& row : rows) {
        const Result<Conversion> answer = cpu_.Convert(row.text, kDeviceCodeConvert, row.count);
        // Must stop the test on a mismatch, because the code decides whether the value or the
        // error of the answer may be read below.
        ASSERT_EQ(answer.Code(), row.code) << row.text;
        if (row.code == kOk) {
            EXPECT_EQ(answer->record.DeviceCode, row.deviceCode) << row.text;
            EXPECT_EQ(Value(answer->record.Number), row.number) << row.text;
            EXPECT_EQ(answer->number, row.number) << row.text;
            EXPECT_EQ(answer->size, row.size) << row.text;
            EXPECT_EQ(answer->count, row.countOut) << row.text;
            // A success has no Failure to look at, so the checks below run for refused rows alone.
            continue;
        }
        const Failure& failure = answer.Error();
        EXPECT_EQ(failure.meaning, ResultCodeMeaning(row.code)) << row.text;
        EXPECT_EQ(failure.reason, row.reason) << row.text;
        EXPECT_FALSE(failure.explanation.empty()) << row.text;
        // Holds even for the empty text: these refusals come from the plug-in itself, unlike a
        // text with a NUL in it, which the library turns away earlier.
        EXPECT_TRUE(failure.reachedPlugin) << row.text;
        // A failed answer gives no half-filled record: asking for its value throws. The cast to
        // void marks the result as deliberately unused.
        EXPECT_THROW((void)answer.Value(), BadResultAccess) << row.text;
        // A reduced count is a failure that still carries data, namely how many points fit and
        // their size. Other failures leave both optionals empty, so a caller cannot mistake a 0
        // for an answer.
        if (row.code == kCountReduced) {
            EXPECT_EQ(failure.count, row.countOut) << row.text;
            EXPECT_EQ(failure.size, row.size) << row.text;
        } else {
            EXPECT_FALSE(failure.count.has_value()) << row.text;
            EXPECT_FALSE(failure.size.has_value()) << row.text;
        }
    }
}

TEST_F(HvpCpu, ExplanationsSayWhyAndCanBeTurnedOff) {
    const Result<Conversion> x1f = cpu_.Convert("X1F");
    EXPECT_EQ(x1f.Error().explanation,
              "a bit device starts on a 16-point boundary in word access (X10, X20)");
    EXPECT_FALSE(x1f.Error().hint.empty());
    // Re-asking to explain changes no later answer.
    EXPECT_TRUE(cpu_.Convert("X10").Ok());
    // From here each kind of request is asked for its own reason token, since the explanation has
    // to work for checks, size checks, radix conversions and sequences as well as for Convert.
    EXPECT_EQ(cpu_.Check("X1F").Error().reason, "bit_boundary");
    EXPECT_EQ(cpu_.SizeCheck("D100.F").Error().reason, "needs_detail");
    EXPECT_EQ(cpu_.Radix("1G", 16).Error().reason, "syntax");
    EXPECT_EQ(cpu_.Sequence(0, {}, 0, 0).Error().reason, "not_supported");
    // Switching explanations off removes just the words. The result code of the same request must
    // stay what it was.
    cpu_.SetExplanations(false);
    const Result<Conversion> plain = cpu_.Convert("X1F");
    EXPECT_EQ(plain.Code(), kNumberOutOfRange);
    EXPECT_TRUE(plain.Error().reason.empty());
    EXPECT_TRUE(plain.Error().explanation.empty());
}

TEST_F(HvpCpu, ATextHoldingANulNeverReachesThePlugIn) {
    // Through a CString the text would end at the NUL and D100 would be answered.
    const std::string_view text("D100\0XYZ", 8);
    // The braced list copies each Failure into an array that lives as long as the loop, so the
    // temporary answers they were read from may already be gone.
    for (const Failure& failure :
         {cpu_.Convert(text).Error(), cpu_.Check(text).Error(), cpu_.SizeCheck(text).Error()}) {
        EXPECT_EQ(failure.code, kDeviceTextRefused);
        // Shows that the library refused the text on its own. The code and reason still match what
        // the plug-in would use for a malformed text, so callers need no special case.
        EXPECT_FALSE(failure.reachedPlugin);
        EXPECT_EQ(failure.reason, "syntax");
    }
}

TEST_F(HvpCpu, TheLibraryAnswersWhatTheRawExportAnswers) {
    // The same request through PluginHost, as a host without the library makes it.
    const PluginHost& raw = plugin_.Exports();
    // Mixes texts that convert with one that is refused, so both the records and the failure codes
    // of the two routes are compared.
    for (const char16_t* text : {u"D100", u"X1F", u"W1FFF", u"M8191", u"ZR0", u"SD5"}) {
        CString designation(text);
        // The outputs are fresh for each text, so a value left over from the previous round cannot
        // make a comparison pass.
        Devcode record{};
        std::int32_t count = 1;
        std::uint32_t size = 0;
        std::uint32_t number = 0;
        RequestWords words;
        DeviceConvertRequest request =
            TextRequest(words, kDeviceCodeConvert, &designation, &record, &count, &size, &number);
        // Uses the handle of the same Cpu that the library call below uses, so both requests meet
        // the same object in the same state.
        const ResultCode code = raw.DeviceConvert(cpu_.Handle(), &request);
        const Result<Conversion> answer = cpu_.Convert(std::u16string_view(text));
        ASSERT_EQ(answer.Code(), code);
        if (code == kOk) {
            // Compares bytes, which also covers fields no assertion names. The library's record is
            // the wider Edevcode, so sizeof record limits the comparison to its leading Devcode
            // part.
            EXPECT_EQ(std::memcmp(&answer->record, &record, sizeof record), 0);
            EXPECT_EQ(answer->size, size);
            EXPECT_EQ(answer->number, number);
        }
    }
}

TEST_F(HvpCpu, Utf8AndUtf16InputsAgree) {
    EXPECT_EQ(Value(cpu_.Convert(u"D100")->record.Number),
              Value(cpu_.Convert("D100")->record.Number));
    // A full-width D reaches the plug-in as one character and is refused there.
    EXPECT_EQ(cpu_.Convert("\xEF\xBC\xA4"
                           "100")
                  .Code(),
              kDeviceTextRefused);
    // The byte FF occurs in no valid UTF-8 text. Such input must end in an ordinary refusal, not
    // in an exception or in the number 100 being read.
    EXPECT_EQ(cpu_.Convert("\xFF"
                           "100")
                  .Code(),
              kDeviceTextRefused);
}

TEST_F(HvpCpu, EachFormIsTheRawExportsRequest) {
    // Plain forms read bit devices as words and refuse modifiers; EX forms count points;
    // detail forms keep the modifiers in an Edevcode.
    struct Row {
        ConvertForm form;
        const char16_t* text;
        ResultCode code;
    };
    // X1F and D100.F appear under several forms with different outcomes, so a library that sent
    // the wrong form would give itself away by the result code.
    const Row rows[] = {
        {kDeviceCodeConvert, u"X1F", kNumberOutOfRange},
        {kDeviceCodeConvertNoRangeCheck, u"X1F", kNumberOutOfRange},
        {kDeviceCodeConvertEX, u"X1F", kOk},
        {kDeviceCodeConvertNoRangeCheckEX, u"X1F", kOk},
        {kDeviceCodeConvert, u"D100.F", kDeviceTextRefused},
        {kDeviceCodeConvertEX, u"K4M0", kDeviceTextRefused},
        {kDeviceCodeDetailConvert, u"D100.F", kOk},
        {kDeviceCodeDetailConvertNoRangeCheck, u"K4M0", kOk},
        {kDeviceCodeDetailConvert, u"X1F", kOk},
    };
    const PluginHost& raw = plugin_.Exports();
    for (const Row& row : rows) {
        const std::string name = ConvertFormName(row.form);
        CString designation(row.text);
        // Edevcode has room for either record. It starts as zeros, so under a plain form, which
        // fills just the Devcode part, the rest stays zero.
        Edevcode record{};
        std::int32_t count = 1;
        std::uint32_t size = 0;
        std::uint32_t number = 0;
        RequestWords words;
        DeviceConvertRequest request =
            TextRequest(words, row.form, &designation, &record, &count, &size, &number);
        ASSERT_EQ(SendConvert(raw, cpu_.Handle(), row.form, &request), row.code) << name;

        const Result<Conversion> answer = cpu_.Convert(std::u16string_view(row.text), row.form);
        ASSERT_EQ(answer.Code(), row.code) << name;
        if (row.code != kOk) {
            continue;
        }
        EXPECT_EQ(answer->form, row.form) << name;
        // The library always stores an Edevcode, and RecordSize tells how much of it the chosen
        // form has filled.
        EXPECT_EQ(answer->RecordSize(), row.form.detail ? sizeof(Edevcode) : sizeof(Devcode));
        // Compares the full Edevcode even for plain forms, so the library must also leave the
        // bytes after the Devcode part zero.
        EXPECT_EQ(std::memcmp(&answer->record, &record, sizeof record), 0) << name;
        EXPECT_EQ(answer->number, number) << name;
        EXPECT_EQ(answer->size, size) << name;
    }
    const Result<Conversion> bit = cpu_.Convert("D100.F", kDeviceCodeDetailConvert);
    EXPECT_NE(Value(bit->record.ModifierFlags), 0);
    // The low six bits of the modifier values hold the bit number: the F of D100.F reads back as
    // 15.
    EXPECT_EQ(bit->record.ModifierValues & 0x3F, 0xF);
    const Result<Conversion> digits = cpu_.Convert("K4M0", kDeviceCodeDetailConvertNoRangeCheck);
    // The digit count sits in the four bits above the bit number and is stored less one, so K4
    // reads back as 3.
    EXPECT_EQ(digits->record.ModifierValues >> 6 & 0xF, 3); // four digits
    // DeviceConvertEX would answer 0 to a detail kind without converting.
    EXPECT_THROW((void)cpu_.Convert("D100", {.detail = true, .rangeCheck = true, .ex = true}),
                 std::invalid_argument);
}

TEST_F(HvpCpu, FormatRoundTripsConversions) {
    // The texts are spelled the way Format writes them, so they can be compared letter by letter.
    // The double backslash is one backslash in the text.
    for (const char* text : {"D100", "M16", "W1FFF", "U3E0\\G10", "SD5", "X1F0"}) {
        const Result<Conversion> converted = cpu_.Convert(text, kDeviceCodeDetailConvert);
        ASSERT_TRUE(converted.Ok()) << text;
        const Result<std::string> formatted = cpu_.Format(converted->record);
        ASSERT_TRUE(formatted.Ok()) << text;
        EXPECT_EQ(*formatted, text);
        // Converts the formatted text once more, so the round trip is proved on the number as well
        // as on the spelling.
        EXPECT_EQ(Value(cpu_.Convert(*formatted, kDeviceCodeDetailConvert)->record.Number),
                  Value(converted->record.Number));
    }
    const Result<Conversion> plain = cpu_.Convert("D100");
    EXPECT_EQ(*cpu_.Format(plain->record), "D100");
    // A record filled in by hand with device code 0x20 and number 100 formats like one that came
    // from a conversion.
    EXPECT_EQ(*cpu_.FormatUtf16(Edevcode{0x20, 0, 100, 0, 0, 0, {0, 0}}), u"D100");
    // A device code without a name is reported as a failure rather than formatted as some text.
    EXPECT_EQ(cpu_.Format(Devcode{0x0A, 0, 0, 0}).Code(), kDeviceCodeNotFound);
}

TEST_F(HvpCpu, CheckFormsFillTheRecord) {
    const Result<CheckAnswer> x = cpu_.Check("X10");
    ASSERT_TRUE(x.Ok());
    EXPECT_EQ(x->name, "X");
    EXPECT_EQ(x->radix, 16u);
    // The digits 10 are read in the radix of X, which is 16, so the number is 16 and not 10.
    EXPECT_EQ(x->number, 16u);
    EXPECT_EQ(x->size, kSizeBit);
    // Five points are asked for where two remain, as in the Convert rows. The check has to report
    // the same reduced count and size through its failure.
    const Result<CheckAnswer> reduced = cpu_.Check("D116478", CheckForm::kConvertEX, {5, false});
    ASSERT_EQ(reduced.Code(), kCountReduced);
    EXPECT_EQ(reduced.Error().count, 2);
    EXPECT_EQ(reduced.Error().size, kSizeWord);
    EXPECT_TRUE(cpu_.Check("D100", CheckForm::kNoRangeCheck).Ok());
    // The second option admits a bit of a word. Its size is then that of a bit, while the radix
    // stays 10, because that describes how the number of D is written.
    const Result<CheckAnswer> bit = cpu_.Check("D100.F", CheckForm::kConvert, {1, true});
    ASSERT_TRUE(bit.Ok());
    EXPECT_EQ(bit->size, kSizeBit);
    EXPECT_EQ(bit->radix, 10u);
}

TEST_F(HvpCpu, SizeCheckRadixNopCpuDataAndSequence) {
    const Result<Devcode> sized = cpu_.SizeCheck("D100");
    ASSERT_TRUE(sized.Ok());
    EXPECT_EQ(sized->DeviceCode, 0x20);
    // 1A in radix 16 is 1 x 16 + 10 = 26. The next line goes through the UTF-16 overload.
    EXPECT_EQ(*cpu_.Radix("1A", 16), 26);
    EXPECT_EQ(*cpu_.Radix(u"12", 10), 12);
    EXPECT_EQ(cpu_.Radix("-12", 10).Code(), kDeviceTextRefused);
    // A digit outside the radix answers with the out-of-range code, whereas the sign above is
    // refused as text, though the reason token for 1G is still syntax.
    EXPECT_EQ(cpu_.Radix("1G", 16).Code(), kNumberOutOfRange);
    EXPECT_EQ(cpu_.Nop(), 0u);
    EXPECT_EQ(cpu_.CpuDataText(kCpuDataKeyModuleName), "QVCPU_MOTION_HVP");
    EXPECT_EQ(cpu_.CpuDataText(kCpuDataKeyKinds), "CPUH,HVP,HVQ");
    EXPECT_FALSE(cpu_.CpuDataText(0x1234).has_value());
    // An unknown key is not an error at this level: the request succeeds with a record of zeros.
    // CpuDataText above turns the same case into an empty optional.
    const Result<CpuDataRecord> unknown = cpu_.CpuData(0x1234);
    ASSERT_TRUE(unknown.Ok());
    for (const std::uint8_t byte : unknown->bytes) {
        EXPECT_EQ(byte, 0);
    }
    // Monitor sequences belong to the HVQ kind.
    EXPECT_EQ(cpu_.Sequence(0, {1, 2, 3, 4}, 0, 0).Code(), kNotSupported);
}

TEST_F(HvpCpu, DevicePointTableKeepsTheSelectionCodes) {
    const PointTable before = cpu_.GetPointTable();
    // Before a table has been made, a size is answered but there are no bytes to go with it, so
    // size must not be taken as the length of bytes.
    EXPECT_EQ(before.size, 232u);
    EXPECT_TRUE(before.bytes.empty());
    CheckTable table;
    // Two of these four codes, 0x3404 and 0x340D, do not come back from the table made here; the
    // other two keep their values and their order.
    table.Add(0x3404, {9}).Add(0x3300, {1, 2}).Add(0x340D).Add(0x5A00, {3});
    cpu_.MakeTable(table, 0x1011);
    const PointTable after = cpu_.GetPointTable();
    // This is 22 bytes: five two-byte units for the row with two values, four for the row with
    // one, and the 4 bytes that an empty table also has.
    EXPECT_EQ(after.size, 2u * (5 + 4) + 4);
    ASSERT_TRUE(after.entries.has_value());
    ASSERT_EQ(after.entries->Rows().size(), 2u);
    EXPECT_EQ(after.entries->Rows()[0], (CheckTableRow{0x3300, {1, 2}}));
    EXPECT_EQ(after.entries->Rows()[1], (CheckTableRow{0x5A00, {3}}));
    // Making a table replaces the former one instead of adding to it, so an empty one brings the
    // size down to 4.
    cpu_.MakeTable(CheckTable{}, 0x1011);
    EXPECT_EQ(cpu_.GetPointTable().size, 4u);
    EXPECT_EQ(cpu_.PointTableSize(), 4u);
}

TEST_F(HvpCpu, WorkDeviceTable) {
    // Word 0 stands alone and each entry takes two words after it, a base number and a size. Entry
    // 1 is words 1 and 2; entry 2 is words 3 and 4.
    std::vector<std::uint32_t> words = {0xCAFE, 0, 0, 0x1000, 0x200};
    cpu_.MakeWorkTable(words);
    const WorkConversion entry = cpu_.WorkConvert(2, 0x10);
    EXPECT_EQ(entry.record.DeviceCode, kWorkDeviceCode);
    // The offset is added to the entry's base: 0x1000 + 0x10 = 0x1010.
    EXPECT_EQ(Value(entry.record.Number), 0x1010u);
    EXPECT_EQ(entry.size, 0x200u);
    EXPECT_EQ(*cpu_.ReadWorkTable(0, 5), words);
    // The table has 257 words, one plus two for each of 128 entries, so 256 is the last index.
    // Reading two words from there passes the end and throws.
    EXPECT_EQ(cpu_.ReadWorkTable(256, 1)->size(), 1u);
    EXPECT_THROW(cpu_.ReadWorkTable(256, 2), std::out_of_range);
    // Entries count from 1 to 128, so 0 and 129 are the nearest numbers outside on either side.
    EXPECT_THROW(cpu_.WorkConvert(0, 0), std::out_of_range);
    EXPECT_THROW(cpu_.WorkConvert(129, 0), std::out_of_range);
    // One word more than the 257 that the table can hold is refused with a length_error rather
    // than cut short.
    EXPECT_THROW(cpu_.MakeWorkTable(std::vector<std::uint32_t>(258)), std::length_error);
}

TEST(HCpu, ConvertsNothingButKeepsTables) {
    Plugin plugin = LoadBuilt();
    Cpu cpu = plugin.MakeCpu(Kind::H);
    EXPECT_EQ(cpu.Convert("D100").Code(), kNotSupported);
    EXPECT_EQ(cpu.Convert("D100").Error().reason, "not_supported");
    EXPECT_EQ(cpu.Check("D100").Code(), kNotSupported);
    // The NoRangeCheck forms answer 0 and write nothing.
    const Result<CheckAnswer> none = cpu.Check("D100", CheckForm::kNoRangeCheck);
    ASSERT_TRUE(none.Ok());
    EXPECT_EQ(none->name, "");
    EXPECT_EQ(none->radix, 0u);
    // Reading a number needs no device, so this works even for the kind that converts no
    // designation.
    EXPECT_EQ(*cpu.Radix("1A", 16), 26);
}

#ifdef QVCPU_TEST_REGISTRY
TEST(Hvq, ConvertsThroughTheReferenceModuleAndFixesTheRegistryOnce) {
    Plugin plugin = Plugin::Load({QVCPU_PLUGIN_PATH, QVCPU_TEST_REGISTRY});
    // Load passes the registry on through the process environment, which is why the setting is
    // shared by all plug-in objects in the process.
    EXPECT_STREQ(std::getenv("QVCPU_REGISTRY"), QVCPU_TEST_REGISTRY);
    Cpu cpu = plugin.MakeCpu(Kind::Hvq);
    // No module is selected until a table is made for a CPU type.
    EXPECT_EQ(cpu.Convert("D100").Code(), kDeviceTextRefused);
    // Even an empty table will do: it is the CPU type given with it that makes the reference
    // module available for the conversions below.
    cpu.MakeTable(CheckTable{}, 0x1011);
    const Result<Conversion> d100 = cpu.Convert("D100");
    ASSERT_TRUE(d100.Ok()) << d100.Error().meaning;
    EXPECT_EQ(d100->record.DeviceCode, 0x20);
    // The number before the tab arrives in ExtensionNumber. An HVP object refuses a text of this
    // shape with the token lead_number.
    const Result<Conversion> lead = cpu.Convert("5\tD100", kDeviceCodeConvertEX);
    ASSERT_TRUE(lead.Ok());
    EXPECT_EQ(Value(lead->record.ExtensionNumber), 5u);
    EXPECT_EQ(cpu.Check("J1\\W100")->name, "J1\\W");
    EXPECT_EQ(*cpu.Format(d100->record), "D100");

    // The same registry again is accepted; another one is refused with both names.
    EXPECT_NO_THROW(Plugin::Load({QVCPU_PLUGIN_PATH, QVCPU_TEST_REGISTRY}));
    try {
        Plugin::Load({QVCPU_PLUGIN_PATH, "/elsewhere/registry.reg"});
        FAIL() << "a second registry was accepted";
    } catch (const LoadError& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find(QVCPU_TEST_REGISTRY), std::string::npos) << what;
        EXPECT_NE(what.find("/elsewhere/registry.reg"), std::string::npos) << what;
    }
    // The refused load must leave the first setting in place, or later objects would look for
    // another registry than the one accepted.
    EXPECT_STREQ(std::getenv("QVCPU_REGISTRY"), QVCPU_TEST_REGISTRY);
}

// Runs steps in a child process (the registry is a setting of the whole process) and exits
// 3 with the LoadError's words on standard error, or 0 when nothing threw.
template <class Steps>
[[noreturn]] void ExitWithLoadError(Steps steps) {
    try {
        steps();
    } catch (const LoadError& error) {
        // Standard error is what EXPECT_EXIT matches its pattern against, so the message has to be
        // written there before the process ends.
        std::fprintf(stderr, "%s\n", error.what());
        std::_Exit(3);
    }
    // Ending with 0 makes the caller's ExitedWithCode(3) fail when no error was thrown. _Exit also
    // skips exit handlers and static destructors, which belong to the parent's copy of the
    // process.
    std::_Exit(0);
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the children start
// before the Hvq test has fixed a registry for this process.
TEST(HvqDeathTest, AMissingRegistryFailsWhenTheObjectIsMade) {
    EXPECT_EXIT(ExitWithLoadError([] {
                    Plugin plugin = Plugin::Load({QVCPU_PLUGIN_PATH, "/missing.reg"});
                    plugin.MakeCpu(Kind::Hvq);
                }),
                ::testing::ExitedWithCode(3), "registry file /missing.reg: no such file");
}

TEST(HvqDeathTest, ARegistryWhoseModuleIsMissingFailsAtTheTableStep) {
    // Binary mode keeps the bytes of the registry as they are, so the module name is the sole
    // difference in the copy.
    std::ifstream in(QVCPU_TEST_REGISTRY, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at; (at = text.find("qvcg_reference")) != std::string::npos;) {
        // 14 is the length of the name being searched for. The new name does not contain the old
        // one, so each pass removes one occurrence and the loop ends.
        text.replace(at, 14, "qvcg_absent");
    }
    const std::string registry = ::testing::TempDir() + "absent-module.reg";
    // The stream is a temporary and is closed at the end of this statement, so the whole file is
    // on disk before the child opens it.
    std::ofstream(registry, std::ios::binary) << text;
    // The registry exists this time, so making the object succeeds and the error comes from
    // MakeTable, where the module is needed. The pattern wants both the module and the registry
    // file named.
    EXPECT_EXIT(ExitWithLoadError([&registry] {
                    Plugin plugin = Plugin::Load({QVCPU_PLUGIN_PATH, registry});
                    Cpu cpu = plugin.MakeCpu(Kind::Hvq);
                    cpu.MakeTable(0x1011);
                }),
                ::testing::ExitedWithCode(3),
                "code-generator module not found: .*libqvcg_absent.so \\(registry file " +
                    registry);
}

// The reference registry, and a version of it of the same size naming a module that is
// not there.
struct RegistryVersions {
    std::string good;
    std::string bad;
};

RegistryVersions Versions() {
    std::ifstream in(QVCPU_TEST_REGISTRY, std::ios::binary);
    RegistryVersions versions;
    versions.good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    versions.bad = versions.good;
    for (std::size_t at; (at = versions.bad.find("qvcg_reference")) != std::string::npos;) {
        versions.bad.replace(at, 14, "qvcg_absentxyz");
    }
    return versions;
}

// Readiness is the object's own answer, not a reading of the file: a registry changed
// after one object was made, by a file put in its place or rewritten in place with its
// size and time kept, is refused at the next object.
struct Replacement {
    const char* name;
    bool inPlace;
};

class HvqReplacedRegistryDeathTest : public ::testing::TestWithParam<Replacement> {};

TEST_P(HvqReplacedRegistryDeathTest, TheNextObjectIsRefused) {
    const RegistryVersions versions = Versions();
    const std::string registry = ::testing::TempDir() + "replaced-" + GetParam().name + ".reg";
    std::ofstream(registry, std::ios::binary) << versions.good;
    const bool inPlace = GetParam().inPlace;
    EXPECT_EXIT(ExitWithLoadError([&] {
                    Plugin plugin = Plugin::Load({QVCPU_PLUGIN_PATH, registry});
                    plugin.MakeReadyCpu(Kind::Hvq);
                    plugin.MakeReadyCpu(Kind::Hvq);
                    if (inPlace) {
                        const auto time = std::filesystem::last_write_time(registry);
                        std::fstream(registry, std::ios::binary | std::ios::in | std::ios::out)
                            << versions.bad;
                        std::filesystem::last_write_time(registry, time);
                    } else {
                        std::ofstream(registry + ".new", std::ios::binary) << versions.bad;
                        std::filesystem::rename(registry + ".new", registry);
                    }
                    plugin.MakeReadyCpu(Kind::Hvq);
                }),
                ::testing::ExitedWithCode(3),
                "code-generator module not found: .*libqvcg_absentxyz.so");
}

INSTANTIATE_TEST_SUITE_P(Replacements, HvqReplacedRegistryDeathTest,
                         ::testing::Values(Replacement{"renamed", false},
                                           Replacement{"in_place", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Twelve threads make HVQ objects while the registry file is swapped between a version that
// names the reference module and one that names a missing module: an object handed back
// converts, and every other attempt is a LoadError. Exits 0 when that held throughout and
// both outcomes were seen.
[[noreturn]] void MakeWhileSwapping(const std::string& registry) {
    const RegistryVersions versions = Versions();
    const Plugin plugin = Plugin::Load({QVCPU_PLUGIN_PATH, registry});
    std::atomic<bool> done = false;
    std::atomic<int> served = 0;
    std::atomic<int> refused = 0;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> makers;
    for (int t = 0; t < 12; ++t) {
        makers.emplace_back([&] {
            for (int i = 0; i < 150; ++i) {
                try {
                    Cpu cpu = plugin.MakeReadyCpu(Kind::Hvq);
                    const Result<Conversion> d100 = cpu.Convert("D100");
                    (d100.Ok() && d100->number == 100 ? served : wrong) += 1;
                } catch (const LoadError&) {
                    ++refused;
                }
            }
        });
    }
    std::thread swapper([&] {
        for (int i = 0; !done; ++i) {
            std::ofstream(registry + ".new", std::ios::binary)
                << (i % 2 == 0 ? versions.bad : versions.good);
            std::filesystem::rename(registry + ".new", registry);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (std::thread& maker : makers) {
        maker.join();
    }
    done = true;
    swapper.join();
    std::fprintf(stderr, "served %d, refused %d, wrong %d\n", served.load(), refused.load(),
                 wrong.load());
    std::_Exit(wrong == 0 && served > 0 && refused > 0 ? 0 : 1);
}

TEST(HvqDeathTest, ObjectsMadeWhileTheRegistryIsSwappedConvertOrAreRefused) {
    const std::string registry = ::testing::TempDir() + "swapped.reg";
    std::ofstream(registry, std::ios::binary) << Versions().good;
    EXPECT_EXIT(MakeWhileSwapping(registry), ::testing::ExitedWithCode(0), "wrong 0");
}
#endif

} // namespace
} // namespace qvcpu::host
