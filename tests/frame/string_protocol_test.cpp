// frame/string_protocol_test.cpp - what the exports do with a host's strings: read them
// through the data pointer, write them through their own manager by copy-on-write, release
// RadixConvert's by-value text once, and change nothing when the manager cannot allocate.
//
// Every string comes from a manager of the test's own that counts its calls, in each state
// a host's record may hold it: with a text, nil, shared, locked, too short for the answer,
// or null data.
#include "../support/counting_string_manager.h"
#include "hvq/hvq_test_support.h"

#include <qvcpu/convert_request.h>
#include <qvcpu/result_codes.h>

#include <functional>
#include <optional>
#include <string>

namespace qvcpu::testing {
namespace {

constexpr StringState kStates[] = {StringState::kText,     StringState::kNil,
                                   StringState::kShared,   StringState::kLocked,
                                   StringState::kTooShort, StringState::kNull};

// The PK generator's type, which the reference module serves.
constexpr std::uint32_t kPkCpuType = 0x1011;

// The header words of a string, to tell that a call left them alone.
struct HeaderWords {
    const void* manager = nullptr;
    std::int32_t dataLength = 0;
    std::int32_t allocLength = 0;
    std::int32_t refs = 0;
    bool operator==(const HeaderWords&) const = default;
};
HeaderWords WordsOf(const CString& text) {
    if (text.Data() == nullptr) {
        return {};
    }
    const strings::StringHeader* h = strings::HeaderOf(text.Data());
    return {h->manager, h->dataLength, h->allocLength, h->refs};
}

// A record's bytes, to compare answers.
template <class Record>
std::string BytesOf(const Record& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// A manager's calls, to compare before and after one export call.
struct Calls {
    int allocates, frees, reallocates, nils, clones;
    bool operator==(const Calls&) const = default;
};
Calls CallsOf(const CountingStringManager& m) {
    return {m.allocates, m.frees, m.reallocates, m.nils, m.clones};
}

class StringProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        hvq.emplace(Kind::HVQ);
        Plugin().DeviceCheckTableMake2(hvq->get(), nullptr, kPkCpuType);
    }
    void TearDown() override {
        // Once every string is gone, each header the manager made has been freed once and
        // its nil string holds only its own two references.
        EXPECT_EQ(manager.live, 0);
        EXPECT_EQ(manager.NilRefs(), 2);
    }

public:
    ScopedInstallation installation{std::filesystem::path(QVCG_REFERENCE_MODULE_PATH)};
    std::optional<CpuObject> hvq;
    CpuObject hvp{Kind::HVP};
    CountingStringManager manager;
};

// One export that writes a string of the host's: the call, given the target string, and the
// text it writes on success.
struct WriteCase {
    const char* name;
    std::function<std::uint32_t(StringProtocol&, CString& target)> call;
    std::u16string_view answer;
};

std::uint32_t FormatInto(QVCPU_OBJECT cpu, CString& target, Edevcode record) {
    RequestWords words;
    DeviceConvertRequest request = FormatRequest(words, &target, &record);
    return Plugin().DeviceConvert(cpu, &request);
}

// A check conversion of text whose name is target; the record's other outputs are
// sentinels, and must stay so when the call answers other than 0.
std::uint32_t CheckInto(QVCPU_OBJECT cpu, CString& target, std::u16string_view text,
                        std::uint32_t extended, CheckForm form, DeviceCheckRecord* seen) {
    DeviceCheckRecord record = SentinelCheckRecord(text, 1, extended, u"");
    std::swap(record.name, target);
    const std::uint32_t code = SendCheck(Plugin(), cpu, form, &record);
    std::swap(record.name, target);
    if (seen != nullptr) {
        seen->count = record.count;
        seen->number = record.number;
        seen->size = record.size;
        seen->radix = record.radix;
    }
    return code;
}

const WriteCase kWriteCases[] = {
    {"HVP DeviceConvert kind 3",
     [](StringProtocol& t, CString& s) { return FormatInto(t.hvp.get(), s, Rec(0x20, 0, 100)); },
     u"D100"},
    {"HVQ DeviceConvert kind 3",
     [](StringProtocol& t, CString& s) { return FormatInto(t.hvq->get(), s, Rec(0x20, 0, 100)); },
     u"D100"},
    {"HVP DeviceCheckConvert name",
     [](StringProtocol& t, CString& s) {
         return CheckInto(t.hvp.get(), s, u"U3E0\\G10", 0, CheckForm::kConvert, nullptr);
     },
     u"U3E0\\G"},
    {"HVP DeviceCheckConvertNoRangeCheck name, detail",
     [](StringProtocol& t, CString& s) {
         return CheckInto(t.hvp.get(), s, u"K4SM0", 1, CheckForm::kNoRangeCheck, nullptr);
     },
     u"SM"},
    {"HVP DeviceCheckConvertEX extended: the name emptied",
     [](StringProtocol& t, CString& s) {
         return CheckInto(t.hvp.get(), s, u"D100", 1, CheckForm::kConvertEX, nullptr);
     },
     u""},
    {"HVQ DeviceCheckConvert name with a lead number",
     [](StringProtocol& t, CString& s) {
         return CheckInto(t.hvq->get(), s, u"3\tJ1\\W100", 0, CheckForm::kConvert, nullptr);
     },
     u"3\tJ1\\W"},
    {"HVQ DeviceCheckConvertNoRangeCheckEX name",
     [](StringProtocol& t, CString& s) {
         return CheckInto(t.hvq->get(), s, u"J1\\W100", 0, CheckForm::kNoRangeCheckEX, nullptr);
     },
     u"J1\\W"},
};

// Each write in each state: the answer, written as the state asks, with the headers whole,
// the other owner of a shared buffer keeping its text, and no call to the manager beyond
// what the state needs.
TEST_F(StringProtocol, WritesGoThroughTheStringsOwnManager) {
    for (const WriteCase& c : kWriteCases) {
        for (const StringState state : kStates) {
            SCOPED_TRACE(std::string(c.name) + ", " + StateName(state));
            CString other;
            CString target = MakeString(state, manager, other);
            const char16_t* const before = target.Data();
            const HeaderWords beforeWords = WordsOf(target);
            const Calls beforeCalls = CallsOf(manager);
            ASSERT_EQ(c.call(*this, target), kOk);
            EXPECT_EQ(target.View(), c.answer);
            if (target.Data() != nullptr) {
                EXPECT_EQ(target.Data()[target.GetLength()], u'\0');
                EXPECT_GE(strings::HeaderOf(target.Data())->allocLength, target.GetLength());
            }
            Calls expected = beforeCalls;
            const bool emptying = c.answer.empty();
            switch (state) {
            case StringState::kText:
                if (emptying) {
                    ++expected.frees; // released, and the nil string attached
                    ++expected.nils;
                    EXPECT_EQ(target.Data(), manager.NilData());
                } else {
                    EXPECT_EQ(target.Data(), before);
                }
                break;
            case StringState::kTooShort:
                if (emptying) {
                    ++expected.frees;
                    ++expected.nils;
                } else {
                    ++expected.reallocates;
                }
                EXPECT_TRUE(manager.Owns(target.Data()));
                break;
            case StringState::kNil:
                if (emptying) {
                    EXPECT_EQ(target.Data(), before); // already empty: left as it is
                } else {
                    ++expected.clones; // a new buffer from Clone()->Allocate
                    ++expected.allocates;
                    EXPECT_TRUE(manager.Owns(target.Data()));
                    EXPECT_EQ(manager.NilRefs(), 2); // the nil reference was released
                }
                break;
            case StringState::kShared:
                if (emptying) {
                    ++expected.nils;
                    EXPECT_EQ(target.Data(), manager.NilData());
                } else {
                    ++expected.clones;
                    ++expected.allocates;
                    EXPECT_NE(target.Data(), before);
                    EXPECT_TRUE(manager.Owns(target.Data()));
                }
                EXPECT_EQ(other.View(), kRoomyText);
                EXPECT_EQ(other.Data(), before);
                EXPECT_EQ(strings::HeaderOf(other.Data())->refs, 1);
                break;
            case StringState::kLocked:
                // Written or emptied in place; still locked.
                EXPECT_EQ(target.Data(), before);
                EXPECT_EQ(strings::HeaderOf(target.Data())->refs, -1);
                EXPECT_EQ(strings::HeaderOf(target.Data())->allocLength, beforeWords.allocLength);
                break;
            case StringState::kNull:
                if (emptying) {
                    EXPECT_EQ(target.Data(), nullptr);
                } else {
                    // The writer's default manager, which the string now carries.
                    ASSERT_NE(target.Data(), nullptr);
                    EXPECT_FALSE(manager.Owns(target.Data()));
                    EXPECT_EQ(strings::HeaderOf(target.Data())->refs, 1);
                }
                break;
            }
            EXPECT_EQ(CallsOf(manager), expected);
        }
    }
}

// A manager that cannot allocate: the call answers 0x1800003 and the string, its header and
// the record's other outputs are as they were.
TEST_F(StringProtocol, AManagerThatCannotAllocateChangesNothing) {
    for (const WriteCase& c : kWriteCases) {
        if (c.answer.empty()) {
            continue; // emptying allocates nothing
        }
        for (const StringState state :
             {StringState::kNil, StringState::kShared, StringState::kTooShort}) {
            SCOPED_TRACE(std::string(c.name) + ", " + StateName(state));
            CString other;
            CString target = MakeString(state, manager, other);
            const char16_t* const before = target.Data();
            const std::u16string text(target.View());
            const HeaderWords words = WordsOf(target);
            manager.failing = true;
            EXPECT_EQ(c.call(*this, target), kNoMemory);
            manager.failing = false;
            EXPECT_EQ(target.Data(), before);
            EXPECT_EQ(target.View(), text);
            EXPECT_EQ(WordsOf(target), words);
        }
    }
    // The outputs of a check record stay the sentinels.
    for (const auto& [cpu, text] : {std::pair{hvp.get(), u"M16"}, std::pair{hvq->get(), u"X10"}}) {
        CString other;
        CString target = MakeString(StringState::kNil, manager, other);
        DeviceCheckRecord seen{};
        manager.failing = true;
        EXPECT_EQ(CheckInto(cpu, target, text, 0, CheckForm::kConvert, &seen), kNoMemory);
        manager.failing = false;
        EXPECT_EQ(seen.count, 1);
        EXPECT_EQ(seen.number, kSentinelWord);
        EXPECT_EQ(seen.size, kSentinelWord);
        EXPECT_EQ(seen.radix, kSentinelWord);
    }
}

// Reads: the text is read through the data pointer in every state, the answer is that of
// the project's own string, and neither the header nor the manager is touched.
TEST_F(StringProtocol, ReadsTouchNeitherHeaderNorManager) {
    PluginHost& host = Plugin();
    const auto convert = [&](QVCPU_OBJECT cpu, ConvertForm form, CString& text) {
        Edevcode record{};
        std::int32_t count = 1;
        std::uint32_t size = 0;
        std::uint32_t number = 0;
        RequestWords words;
        DeviceConvertRequest request =
            TextRequest(words, form, &text, &record, &count, &size, &number);
        return std::pair{SendConvert(host, cpu, form, &request), BytesOf(record)};
    };
    const auto sizeCheck = [&](QVCPU_OBJECT cpu, CString& text) {
        Devcode record{};
        return std::pair{host.DeviceSizeCheckConvert(cpu, &text, &record), BytesOf(record)};
    };
    const auto check = [&](QVCPU_OBJECT cpu, CString& text) {
        DeviceCheckRecord record = SentinelCheckRecord(u"", 1, 0, u"");
        std::swap(record.text, text);
        const std::uint32_t code = host.DeviceCheckConvert(cpu, &record);
        std::swap(record.text, text);
        return std::pair{code, std::u16string(record.name.View())};
    };
    for (const QVCPU_OBJECT cpu : {hvp.get(), hvq->get()}) {
        CString plain(u"D100");
        const auto plainConvert = convert(cpu, kDeviceCodeConvert, plain);
        const auto plainDetail = convert(cpu, kDeviceCodeDetailConvert, plain);
        const auto plainEx = convert(cpu, kDeviceCodeConvertEX, plain);
        const auto plainSize = sizeCheck(cpu, plain);
        const auto plainCheck = check(cpu, plain);
        ASSERT_EQ(plainConvert.first, kOk);
        for (const StringState state :
             {StringState::kText, StringState::kShared, StringState::kLocked}) {
            SCOPED_TRACE(StateName(state));
            CString other;
            CString text(u"D100", manager.manager());
            if (state == StringState::kShared) {
                other = text;
            } else if (state == StringState::kLocked) {
                strings::HeaderOf(text.Data())->refs = -1;
            }
            const HeaderWords words = WordsOf(text);
            const Calls calls = CallsOf(manager);
            EXPECT_EQ(convert(cpu, kDeviceCodeConvert, text), plainConvert);
            EXPECT_EQ(convert(cpu, kDeviceCodeDetailConvert, text), plainDetail);
            EXPECT_EQ(convert(cpu, kDeviceCodeConvertEX, text), plainEx);
            EXPECT_EQ(sizeCheck(cpu, text), plainSize);
            EXPECT_EQ(check(cpu, text), plainCheck);
            EXPECT_EQ(WordsOf(text), words);
            EXPECT_EQ(CallsOf(manager), calls);
        }
        // A nil string and null data read as the empty text, which every read refuses.
        for (const StringState state : {StringState::kNil, StringState::kNull}) {
            SCOPED_TRACE(StateName(state));
            CString other;
            CString text = MakeString(state, manager, other);
            const Calls calls = CallsOf(manager);
            EXPECT_EQ(convert(cpu, kDeviceCodeConvert, text).first, kDeviceTextRefused);
            EXPECT_NE(sizeCheck(cpu, text).first, kOk);
            EXPECT_EQ(check(cpu, text).first, kDeviceTextRefused);
            EXPECT_EQ(CallsOf(manager), calls);
        }
    }
}

// RadixConvert's text arrives as the one-word object in the argument slot; the callee
// releases the reference it carries exactly once, on success and on refusal alike.
TEST_F(StringProtocol, RadixConvertReleasesItsTextOnce) {
    PluginHost& host = Plugin();
    struct Row {
        std::u16string_view text;
        std::uint32_t code;
    };
    for (const QVCPU_OBJECT cpu : {hvp.get(), hvq->get()}) {
        for (const Row row :
             {Row{u"123", kOk}, Row{u"FF", kDeviceTextRefused}, Row{u"12X", kNumberOutOfRange}}) {
            SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
            std::int32_t value = 0;
            // A counted reference of a string that the host keeps.
            CString kept(row.text, manager.manager());
            EXPECT_EQ(host.RadixConvert(cpu, kept.Pass(), 10, &value), row.code);
            EXPECT_EQ(strings::HeaderOf(kept.Data())->refs, 1);
            EXPECT_EQ(kept.View(), row.text);
            EXPECT_EQ(manager.live, 1);
            // The host's only reference: the callee frees the string.
            const int frees = manager.frees;
            EXPECT_EQ(host.RadixConvert(cpu, kept.Detach(), 10, &value), row.code);
            EXPECT_EQ(manager.frees, frees + 1);
            EXPECT_EQ(manager.live, 0);
        }
        // A locked string is passed as a copy; the copy is released.
        CString locked(u"77", manager.manager());
        strings::HeaderOf(locked.Data())->refs = -1;
        std::int32_t value = 0;
        EXPECT_EQ(host.RadixConvert(cpu, locked.Pass(), 10, &value), kOk);
        EXPECT_EQ(value, 77);
        EXPECT_EQ(manager.live, 1);
        // Null data is the empty text; there is nothing to release.
        EXPECT_EQ(host.RadixConvert(cpu, CStringArg{nullptr}, 10, &value), kDeviceTextRefused);
    }
}

} // namespace
} // namespace qvcpu::testing
