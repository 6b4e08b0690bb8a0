// hvq/reference_test.cpp - the HVQ kind end to end with the reference module named in a
// registry file, and against the HVP kind over the round-trip corpus of the built-in tables.
#include "../support/round_trip_corpus.h"
#include "devlib/builtin_tables.h"
#include "hvq/hvq_test_support.h"

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvcpu::testing {
namespace {

// The PK generator's type, which the HVP kind's built-in library is opened for too.
constexpr std::uint32_t kPkCpuType = 0x1011;

class ReferenceHvq : public ::testing::Test {
protected:
    void SetUp() override {
        hvq.emplace(Kind::HVQ);
        hvp.emplace(Kind::HVP);
        Plugin().DeviceCheckTableMake2(hvq->get(), nullptr, kPkCpuType);
    }
    ScopedInstallation installation{std::filesystem::path(QVCG_REFERENCE_MODULE_PATH)};
    std::optional<CpuObject> hvq;
    std::optional<CpuObject> hvp;
};

// How the built-in library reads a designation without the range check, and whether it
// reads it with the range check on: what the intended differences below are decided on.
struct Reading {
    std::u16string_view text;
    ResultCode unchecked;
    Edevcode record; // valid when unchecked is kOk
    std::uint16_t kind;
    ResultCode checked;
};

Reading Read(std::u16string_view text) {
    QVCGGeneratorLibraryPKHVP library;
    const std::u16string copy(text);
    Reading r{text, 0, Edevcode{}, 0, 0};
    r.unchecked =
        library.TextToEdevcode(copy.c_str(), 0, &r.record, nullptr, &r.kind, nullptr, nullptr);
    Edevcode checked{};
    r.checked = library.TextToEdevcode(copy.c_str(), kRangeCheckOn, &checked, nullptr, nullptr,
                                       nullptr, nullptr);
    return r;
}

bool StartsWithMnemonic(std::u16string_view text, std::u16string_view mnemonic) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\u3000')) {
        text.remove_prefix(1);
    }
    if (text.size() < mnemonic.size()) {
        return false;
    }
    for (std::size_t i = 0; i < mnemonic.size(); ++i) {
        const char16_t c = text[i] >= u'a' && text[i] <= u'z'
                               ? static_cast<char16_t>(text[i] - u'a' + u'A')
                               : text[i];
        if (c != mnemonic[i]) {
            return false;
        }
    }
    return true;
}

bool IsPlain(ConvertForm m) {
    return !m.detail;
}

// The forms in which the HVQ kind through the reference module is meant to answer otherwise
// than the HVP kind: each row names the form, a designation that shows the difference, and
// which requests and readings it covers. Everywhere else the two kinds must agree. Module
// numbers from 0x1000 on, which HVQ reports as ((ExtensionNumber >> 12) << 16) + Number, need
// no row: they lie outside both ranges of U, and both kinds refuse them wherever the range is
// checked.
struct IntendedDifference {
    const char* form;
    const char16_t* example;
    bool (*applies)(ConvertForm, const Reading&);
};
constexpr IntendedDifference kIntendedDifferences[] = {
    {"a TAB: HVQ takes the text before it as a lead number, HVP reads the TAB as a blank",
     u"3\tD100", [](ConvertForm, const Reading& r) { return r.text.find(u'\t') != r.text.npos; }},
    {"ER: HVQ rewrites a block file register as its serial ZR designation; HVP has no ER",
     u"ER2\\R100", [](ConvertForm, const Reading& r) { return StartsWithMnemonic(r.text, u"ER"); }},
    {"ZR: a device of the reference module only", u"ZR100",
     [](ConvertForm, const Reading& r) { return StartsWithMnemonic(r.text, u"ZR"); }},
    {"J: a network prefix of the reference module only", u"J1\\W100",
     [](ConvertForm, const Reading& r) { return StartsWithMnemonic(r.text, u"J"); }},
    {"a number of 2^32 and more: HVQ reports (ExtensionNumber << 16) + Number", u"S#100000000",
     [](ConvertForm, const Reading& r) {
         return r.unchecked == kOk && r.record.ExtensionCode == r.record.DeviceCode;
     }},
    {"#S: the module knows the device from its code alone, which names S#, a word device", u"#S0",
     [](ConvertForm, const Reading& r) {
         return r.unchecked == kOk && r.record.DeviceCode == 0x81 && r.kind == kKindBit;
     }},
    {"a bit number or digit count beside a number out of range, in the plain requests (a "
     "digit count of 9 and more is out of range): HVQ refuses the modifiers first "
     "(0x1802001), HVP the number (0x1802002)",
     u"K9M0",
     [](ConvertForm m, const Reading& r) {
         return IsPlain(m) && r.unchecked == kOk && r.record.ModifierFlags != 0 &&
                r.checked == kLibraryNumberFault;
     }},
};

const IntendedDifference* IntendedDifferenceFor(ConvertForm form, const Reading& reading) {
    for (const IntendedDifference& row : kIntendedDifferences) {
        if (row.applies(form, reading)) {
            return &row;
        }
    }
    return nullptr;
}

constexpr ConvertForm kRangeChecking[] = {kDeviceCodeConvert, kDeviceCodeConvertEX,
                                          kDeviceCodeDetailConvert};
constexpr ConvertForm kNoRangeChecking[] = {kDeviceCodeConvertNoRangeCheck,
                                            kDeviceCodeConvertNoRangeCheckEX,
                                            kDeviceCodeDetailConvertNoRangeCheck};
constexpr std::int32_t kCounts[] = {-1, 0, 1, 16, 5000, 100000000};

// Where the HVQ answer differs from the HVP answer to the same request, what differs; empty
// when they agree. The outputs are compared where the result says they were written: on
// success all of them; on a reduced count the count and the size, and the number in the EX
// request, the one that writes it before the count check in both kinds.
std::string Disagreement(ConvertForm form, const Converted& p, const Converted& q) {
    if (p.result != q.result) {
        return "result HVP " + Hex(p.result) + " HVQ " + Hex(q.result);
    }
    std::string differs;
    const auto compare = [&differs](const char* what, std::uint64_t a, std::uint64_t b) {
        if (a != b) {
            differs += std::string(" ") + what + " HVP " + Hex(a) + " HVQ " + Hex(b);
        }
    };
    if (p.result == kOk) {
        if (!SameBytes(p.record, q.record)) {
            differs += " record HVP " + Bytes(&p.record, 16) + " HVQ " + Bytes(&q.record, 16);
        }
        compare("number", p.number, q.number);
    } else if (p.result == kCountReduced && form.ex) {
        compare("number", p.number, q.number);
    }
    if (p.result == kOk || p.result == kCountReduced) {
        compare("size", p.size, q.size);
        compare("count", static_cast<std::uint32_t>(p.count), static_cast<std::uint32_t>(q.count));
    }
    return differs;
}

// The kinds agree on every designation of the round-trip corpus of the built-in tables, in
// every range-checking request and with counts that fit, reach the end of the range or run
// past it. The requests without range check agree wherever the HVP kind accepts: it checks
// the number and the count in them too, and the HVQ kind checks neither.
TEST_F(ReferenceHvq, AgreesWithHvpOverTheRoundTripCorpus) {
    const std::vector<testing::Designation> corpus =
        testing::RoundTripCorpus(devlib::kDeviceTable.data(), devlib::kModuleDeviceTable.data());
    std::map<const IntendedDifference*, int> setAside;
    int compared = 0, accepted = 0, reduced = 0, refused = 0, disagreements = 0;
    for (const testing::Designation& d : corpus) {
        const Reading reading = Read(d.text);
        for (const auto& members : {std::span(kRangeChecking), std::span(kNoRangeChecking)}) {
            for (const ConvertForm form : members) {
                if (const IntendedDifference* row = IntendedDifferenceFor(form, reading)) {
                    ++setAside[row];
                    continue;
                }
                for (const std::int32_t count : kCounts) {
                    const Converted p = ConvertThrough(hvp->get(), form, d.text, count);
                    const Converted q = ConvertThrough(hvq->get(), form, d.text, count);
                    if (!form.rangeCheck && p.result != kOk) {
                        continue;
                    }
                    ++compared;
                    ++(p.result == kOk ? accepted : p.result == kCountReduced ? reduced : refused);
                    const std::string differs = Disagreement(form, p, q);
                    if (!differs.empty() && ++disagreements <= 20) {
                        ADD_FAILURE() << ConvertFormName(form) << " \"" << Printable(d.text)
                                      << "\" count " << count << ":" << differs;
                    }
                }
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
    // Every outcome occurs often, so that none is compared vacuously; the intended
    // differences set aside only a part of the corpus.
    EXPECT_GT(accepted, 5000);
    EXPECT_GT(reduced, 1000);
    EXPECT_GT(refused, 2000);
    int setAsideTotal = 0;
    for (const auto& [row, count] : setAside) {
        setAsideTotal += count;
    }
    EXPECT_LT(setAsideTotal * 3, static_cast<int>(corpus.size() * 6));
}

// Each intended difference is real: its example reads as the row says, and the kinds
// answer it otherwise in at least one range-checking request.
TEST_F(ReferenceHvq, EachIntendedDifferenceShowsOnItsExample) {
    for (const IntendedDifference& row : kIntendedDifferences) {
        SCOPED_TRACE(row.form);
        const Reading reading = Read(row.example);
        bool applies = false;
        bool differs = false;
        for (const ConvertForm form : kRangeChecking) {
            if (!row.applies(form, reading)) {
                continue;
            }
            applies = true;
            const Converted p = ConvertThrough(hvp->get(), form, row.example, 1);
            const Converted q = ConvertThrough(hvq->get(), form, row.example, 1);
            differs = differs || !Disagreement(form, p, q).empty();
        }
        EXPECT_TRUE(applies);
        EXPECT_TRUE(differs);
    }
}

// A module device is tied to the module numbers of its prefix row: HG has no range 2, so
// under the module numbers 0 to FF of U it has no point, and both kinds refuse its number.
TEST_F(ReferenceHvq, ModuleDeviceWithoutSecondRangeIsOutOfRangeUnderSecondRangeModules) {
    for (const char16_t* text : {u"U0\\HG0", u"UFF\\HG0"}) {
        for (const ConvertForm form : kRangeChecking) {
            SCOPED_TRACE(std::string(ConvertFormName(form)) + " " + Printable(text));
            EXPECT_EQ(ConvertThrough(hvq->get(), form, text, 1).result, kNumberOutOfRange);
            EXPECT_EQ(ConvertThrough(hvp->get(), form, text, 1).result, kNumberOutOfRange);
        }
    }
    EXPECT_EQ(ConvertThrough(hvq->get(), kDeviceCodeConvert, u"U3E0\\HG0", 1).result, kOk);
}

// Records back to text (request kind 3) agree too, except that the reference module
// writes "#S" devices as "S#".
TEST_F(ReferenceHvq, RecordToTextAgreesWithHvp) {
    int compared = 0;
    for (const testing::Designation& d :
         testing::RoundTripCorpus(devlib::kDeviceTable.data(), devlib::kModuleDeviceTable.data())) {
        const Converted parsed = ConvertThrough(hvp->get(), kDeviceCodeDetailConvert, d.text, -1);
        if (parsed.result != kOk) {
            continue;
        }
        SCOPED_TRACE(Printable(d.text));
        CString fromHvp;
        CString fromHvq;
        Edevcode record = parsed.record;
        void* p[6] = {nullptr, &fromHvp, &record, nullptr, nullptr, nullptr};
        void* q[6] = {nullptr, &fromHvq, &record, nullptr, nullptr, nullptr};
        DeviceConvertRequest toHvp{3, p};
        DeviceConvertRequest toHvq{3, q};
        ASSERT_EQ(Plugin().DeviceConvert(hvp->get(), &toHvp), kOk);
        ASSERT_EQ(Plugin().DeviceConvert(hvq->get(), &toHvq), kOk);
        if (fromHvp.View().starts_with(u"#S")) {
            EXPECT_EQ(fromHvq, u"S#" + std::u16string(fromHvp.View().substr(2)));
        } else {
            EXPECT_EQ(fromHvp, fromHvq);
        }
        ++compared;
    }
    EXPECT_GT(compared, 500);
}

// The composed check names through the reference module.
TEST_F(ReferenceHvq, CheckNames) {
    struct Row {
        const char16_t* text;
        const char16_t* name;
        std::uint32_t radix;
    };
    const Row rows[] = {
        {u"J1\\W100", u"J1\\W", 16}, {u"U3E0\\G10", u"U3E0\\G", 10},
        {u"X10", u"X", 16},          {u"3\tX10", u"3\tX", 16},
        {u"D100", u"", 10},
    };
    for (const Row& row : rows) {
        DeviceCheckRecord record;
        record.text = row.text;
        record.count = 1;
        record.extended = 0;
        SCOPED_TRACE(Printable(row.text));
        ASSERT_EQ(Plugin().DeviceCheckConvert(hvq->get(), &record), kOk);
        EXPECT_EQ(record.name, row.name) << Printable(record.name.View());
        EXPECT_EQ(record.radix, row.radix);
        EXPECT_EQ(record.count, 1);
    }
}

// Block file registers: the module converts the serial form, the number comes back within
// the block, and the count is checked against the block.
TEST_F(ReferenceHvq, BlockFileRegister) {
    const Converted c = ConvertThrough(hvq->get(), kDeviceCodeConvert, u"ER2\\R100", 1);
    ASSERT_EQ(c.result, kOk);
    EXPECT_EQ(c.number, 100U);
    EXPECT_EQ(c.size, 2U);
    EXPECT_EQ((c.record.ExtensionNumber << 16) + c.record.Number, 65636U);
    const Converted serial = ConvertThrough(hvq->get(), kDeviceCodeConvert, u"ZR65636", 1);
    ASSERT_EQ(serial.result, kOk);
    EXPECT_TRUE(SameBytes(serial.record, c.record));
    EXPECT_EQ(serial.number, 65636U);
    const Converted beyond = ConvertThrough(hvq->get(), kDeviceCodeConvert, u"ER2\\R32767", 2);
    EXPECT_EQ(beyond.result, kCountReduced);
    EXPECT_EQ(beyond.count, 1);
}

// The module services end to end: NOP code, size check, monitor sequence.
TEST_F(ReferenceHvq, ModuleServices) {
    EXPECT_EQ(Plugin().GetNopCodeData(hvq->get()), 0x5D410001U);
    CString text(u"U3E0\\G10000");
    Devcode out = Sentinel<Devcode>();
    ASSERT_EQ(Plugin().DeviceSizeCheckConvert(hvq->get(), &text, &out), kOk);
    EXPECT_EQ(out.DeviceCode, 0x23);
    EXPECT_EQ(out.ExtensionCode, 0xD0);
    EXPECT_EQ(std::uint32_t{out.ExtensionNumber}, 0x3E0U);
    EXPECT_EQ(std::uint32_t{out.Number}, 10000U);
    text = u"D100";
    ASSERT_EQ(Plugin().DeviceSizeCheckConvert(hvq->get(), &text, &out), kOk);
    EXPECT_EQ(out.DeviceCode, 0x20);
    EXPECT_EQ(std::uint32_t{out.Number}, 0U);
    text = u"Q100";
    EXPECT_EQ(Plugin().DeviceSizeCheckConvert(hvq->get(), &text, &out), kNumberOutOfRange);
    std::uint32_t v[4] = {1, 2, 3, 4};
    ASSERT_EQ(Plugin().DeviceSequenceConvert(hvq->get(), 10, &v[0], &v[1], &v[2], &v[3], 20, 30),
              kOk);
    EXPECT_EQ(std::vector<std::uint32_t>(v, v + 4), (std::vector<std::uint32_t>{11, 22, 33, ~4U}));
}

} // namespace
} // namespace qvcpu::testing
