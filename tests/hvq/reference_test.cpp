// hvq/reference_test.cpp - the HVQ kind end to end with the reference module named in a
// registry file, and against the HVP kind on the designations where the two agree.
#include "hvq/hvq_test_support.h"

#include <string>
#include <vector>

namespace qvcpu::test {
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
    install::ScopedInstallation installation{std::filesystem::path(QVCG_REFERENCE_MODULE_PATH)};
    std::optional<CpuObject> hvq;
    std::optional<CpuObject> hvp;
};

// Designations the built-in parser reads (and some it refuses), without the forms in which
// the kinds are meant to differ: TABs, ER, ZR and J, numbers of 2^32 and more, module
// numbers from 0x1000 on, digit counts of 9 and more, and "#S" (the module knows the device
// only from its record, which it reads as "S#", a word device).
const char16_t* const kCorpus[] = {
    u"D0",           u"D100",       u"d100",      u"  D2000",    u"D 100",  u"D116479",
    u"D116480",      u"X0",         u"X1F",       u"XA",         u"x1f",    u"X2FFF",
    u"X3000",        u"Y2FFF",      u"M0",        u"M8",         u"M15",    u"M16",
    u"M8191",        u"B0A0",       u"F100",      u"W0",         u"W1FF",   u"SD100",
    u"SD524287",     u"SM4095",     u"SB0",       u"SW10",       u"#100",   u"#5",
    u"S#5",          u"S#FFFFFFFF", u"K4M0",      u"K8M100",     u"K4X20",  u"k1x0",
    u"K5M0",         u"K4S#0",      u"D100.F",    u"D100. F",    u"W10.A",  u"D100.00F",
    u"W1FF.0",       u"U3E0\\G10",  u"u3e0\\g10", u"U3E0\\HG10", u"UA\\G5", u"U3E0\\G10.5",
    u"U 3E0\\G 10 ", u"Q100",       u"DA",        u"",           u"D",      u"D ",
    u"D1 00",        u"DZ0",        u"D100.10",   u"D100.",      u"D100.G", u"M0.1",
    u"K0M0",         u"KM0",        u"K4D0",      u"K4 M0",      u"U3E0",   u"\u3000D100",
    u"D\u3000100",   u"S5",         u"K17M0",
};
const std::int32_t kCounts[] = {-1, 0, 1, 16, 5000, 100000000};

// The same request through an HVP and an HVQ object: the same result, and where it
// succeeds the same record, size, number and count; a count reduced to what fits is the
// same count with the same size.
TEST_F(ReferenceHvq, AgreesWithHvp) {
    const Member members[] = {Member::kConvert, Member::kConvertEX, Member::kDetail};
    int succeeded = 0;
    int reduced = 0;
    for (const char16_t* text : kCorpus) {
        for (const Member member : members) {
            for (const std::int32_t count : kCounts) {
                const Converted p = ConvertThrough(hvp->get(), member, text, count);
                const Converted q = ConvertThrough(hvq->get(), member, text, count);
                SCOPED_TRACE(std::string(MemberName(member)) + " \"" + Narrow(text) + "\" count " +
                             std::to_string(count));
                ASSERT_EQ(p.result == kOk, q.result == kOk)
                    << "HVP " << Hex(p.result) << " HVQ " << Hex(q.result);
                if (p.result == kOk) {
                    ++succeeded;
                    EXPECT_TRUE(SameBytes(p.record, q.record))
                        << "HVP " << Bytes(&p.record, 16) << " HVQ " << Bytes(&q.record, 16);
                    EXPECT_EQ(p.size, q.size);
                    EXPECT_EQ(p.number, q.number);
                    EXPECT_EQ(p.count, q.count);
                } else if (p.result == kCountReduced || q.result == kCountReduced) {
                    ++reduced;
                    EXPECT_EQ(p.result, q.result) << Hex(p.result) << " " << Hex(q.result);
                    EXPECT_EQ(p.count, q.count);
                    EXPECT_EQ(p.size, q.size);
                    if (member == Member::kConvertEX) {
                        EXPECT_EQ(p.number, q.number);
                    }
                }
            }
        }
    }
    // The corpus exercises both outcomes, not only refusals.
    EXPECT_GT(succeeded, 200);
    EXPECT_GT(reduced, 20);
}

// Records back to text (request kind 3) agree too, except that the reference module
// writes "#S" devices as "S#".
TEST_F(ReferenceHvq, RecordToTextAgreesWithHvp) {
    int compared = 0;
    std::vector<const char16_t*> texts(std::begin(kCorpus), std::end(kCorpus));
    texts.push_back(u"#S5");
    for (const char16_t* text : texts) {
        const Converted parsed = ConvertThrough(hvp->get(), Member::kDetail, text, -1);
        if (parsed.result != kOk) {
            continue;
        }
        SCOPED_TRACE(Narrow(text));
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
    EXPECT_GT(compared, 30);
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
        SCOPED_TRACE(Narrow(row.text));
        ASSERT_EQ(Plugin().DeviceCheckConvert(hvq->get(), &record), kOk);
        EXPECT_EQ(record.name, row.name) << Narrow(record.name.View());
        EXPECT_EQ(record.radix, row.radix);
        EXPECT_EQ(record.count, 1);
    }
}

// Block file registers: the module converts the serial form, the number comes back within
// the block, and the count is checked against the block.
TEST_F(ReferenceHvq, BlockFileRegister) {
    const Converted c = ConvertThrough(hvq->get(), Member::kConvert, u"ER2\\R100", 1);
    ASSERT_EQ(c.result, kOk);
    EXPECT_EQ(c.number, 100U);
    EXPECT_EQ(c.size, 2U);
    EXPECT_EQ((c.record.ExtensionNumber << 16) + c.record.Number, 65636U);
    const Converted serial = ConvertThrough(hvq->get(), Member::kConvert, u"ZR65636", 1);
    ASSERT_EQ(serial.result, kOk);
    EXPECT_TRUE(SameBytes(serial.record, c.record));
    EXPECT_EQ(serial.number, 65636U);
    const Converted beyond = ConvertThrough(hvq->get(), Member::kConvert, u"ER2\\R32767", 2);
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
} // namespace qvcpu::test
