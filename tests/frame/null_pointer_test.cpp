// frame/null_pointer_test.cpp - every export given one null pointer at a time.
//
// For each of the 23 exports and each kind (the HVQ kind over the reference module), every
// pointer argument but the object is passed null in turn, in a forked child: the call must
// not crash, must answer as the table says, and where the null pointer is a required one
// it must leave every other output as it was. A control run with no null pointer shows
// that each call would otherwise succeed, so a refusal in the sweep is the null's doing.
#include "frame/host_support.h"

#include <codegen_test_support.h>

#include <qvcpu/exports.h>
#include <qvcpu/result_codes.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qvcpu::testing {
namespace {

// What a call gave back, and whether the outputs it was not meant to write kept their values.
struct Answer {
    bool hasResult = false;
    std::uint32_t code = 0;
    bool untouched = true;
};

// What a kind must answer: a result code, or nothing for an export without a result.
struct Expect {
    bool hasResult;
    std::uint32_t code;
};
constexpr Expect kNone{false, 0};
constexpr Expect kZero{true, kOk};
constexpr Expect kRefused{true, kDeviceTextRefused};
constexpr Expect kUnsupported{true, kNotSupported};

using Caller = std::function<Answer(QVCPU_OBJECT)>;

// Which part of a conversion request is null: the request, its argument array, or one of
// argument words 1 to 5; kNoPart for the control call.
constexpr int kNoPart = 0;
constexpr int kNullRequest = -2;
constexpr int kNullArguments = -1;

// DeviceConvert (or DeviceConvertEX) of request kind `kind` with one part null. Kinds 0,
// 1, 10 and 11 convert D100; kind 3 formats the record of D100 into the text.
Caller Request(bool ex, std::uint32_t kind, int nullPart) {
    return [=](QVCPU_OBJECT cpu) {
        CString text(kind == 3 ? u"old" : u"D100");
        Edevcode record = Sentinel<Edevcode>();
        if (kind == 3) {
            record = Edevcode{};
            record.DeviceCode = 0x20;
            record.Number = 100;
        }
        const Edevcode recordBefore = record;
        std::int32_t count = 1;
        std::uint32_t size = kSentinelWord;
        std::uint32_t number = kSentinelWord;
        void* words[6] = {nullptr, &text, &record, &count, &size, &number};
        if (nullPart >= 1) {
            words[nullPart] = nullptr;
        }
        DeviceConvertRequest request{kind, nullPart == kNullArguments ? nullptr : words};
        DeviceConvertRequest* given = nullPart == kNullRequest ? nullptr : &request;
        const std::uint32_t code =
            ex ? Plugin().DeviceConvertEX(cpu, given) : Plugin().DeviceConvert(cpu, given);
        const bool untouched = text == (kind == 3 ? u"old" : u"D100") &&
                               SameBytes(record, recordBefore) && count == 1 &&
                               size == kSentinelWord && number == kSentinelWord;
        return Answer{true, code, untouched};
    };
}

// A check conversion with a null record, or (control) a record for D100.
Caller Check(PFN_DeviceCheckConvert PluginHost::*operation, bool nullRecord) {
    return [=](QVCPU_OBJECT cpu) {
        DeviceCheckRecord record{};
        record.text = u"D100";
        record.count = 1;
        const std::uint32_t code = (Plugin().*operation)(cpu, nullRecord ? nullptr : &record);
        return Answer{true, code, true};
    };
}

Caller Radix(bool nullText, bool nullValue) {
    return [=](QVCPU_OBJECT cpu) {
        std::int32_t value = 7;
        const std::uint32_t code =
            Plugin().RadixConvert(cpu, (nullText ? CString() : CString(u"12")).Detach(), 10,
                                  nullValue ? nullptr : &value);
        return Answer{true, code, value == 7};
    };
}

Caller Sequence(int nullValue) {
    return [=](QVCPU_OBJECT cpu) {
        std::uint32_t v[4] = {1, 2, 3, 4};
        std::uint32_t* p[4] = {&v[0], &v[1], &v[2], &v[3]};
        if (nullValue >= 0) {
            p[nullValue] = nullptr;
        }
        const std::uint32_t code =
            Plugin().DeviceSequenceConvert(cpu, 10, p[0], p[1], p[2], p[3], 20, 30);
        return Answer{true, code, v[0] == 1 && v[1] == 2 && v[2] == 3 && v[3] == 4};
    };
}

Caller SizeCheck(bool nullText, bool nullRecord) {
    return [=](QVCPU_OBJECT cpu) {
        const CString text(u"D100");
        Devcode record = Sentinel<Devcode>();
        const std::uint32_t code = Plugin().DeviceSizeCheckConvert(cpu, nullText ? nullptr : &text,
                                                                   nullRecord ? nullptr : &record);
        return Answer{true, code, SameBytes(record, Sentinel<Devcode>())};
    };
}

Caller WorkConvert(bool nullRecord, bool nullSize) {
    return [=](QVCPU_OBJECT cpu) {
        Devcode record = Sentinel<Devcode>();
        std::uint32_t size = kSentinelWord;
        Plugin().WorkDeviceConvert(cpu, 1, 5, nullRecord ? nullptr : &record,
                                   nullSize ? nullptr : &size);
        return Answer{false, 0, true};
    };
}

Caller NoPointer(std::function<void(QVCPU_OBJECT)> call) {
    return [=](QVCPU_OBJECT cpu) {
        call(cpu);
        return Answer{false, 0, true};
    };
}

Caller ValueOf(std::function<std::uint32_t(QVCPU_OBJECT)> call) {
    return [=](QVCPU_OBJECT cpu) { return Answer{true, call(cpu), true}; };
}

struct Row {
    const char* exportName;
    const char* nullArgument; // "-" where the export has no pointer argument but the object
    bool required;            // the other outputs must keep their values
    Caller call;
    Expect h;
    Expect hvp;
    Expect hvq;
};

std::vector<Row> Rows() {
    PluginHost& host = Plugin();
    const auto R = kRefused;
    const auto N = kUnsupported;
    const auto Z = kZero;
    return {
        // Conversion requests: request, argument array, text and count are required; the
        // record, size and number are optional outputs. The plain kind converts nothing:
        // whatever its words, it answers 0x1800001 for kinds 0 and 1, and 0 for 10 and 11.
        {"DeviceConvert", "kind 0: request", true, Request(false, 0, kNullRequest), R, R, R},
        {"DeviceConvert", "kind 0: arguments", true, Request(false, 0, kNullArguments), N, R, R},
        {"DeviceConvert", "kind 0: text", true, Request(false, 0, 1), N, R, R},
        {"DeviceConvert", "kind 0: record", false, Request(false, 0, 2), N, Z, Z},
        {"DeviceConvert", "kind 0: count", true, Request(false, 0, 3), N, R, R},
        {"DeviceConvert", "kind 0: size", false, Request(false, 0, 4), N, Z, Z},
        {"DeviceConvert", "kind 0: number", false, Request(false, 0, 5), N, Z, Z},
        {"DeviceConvert", "kind 1: request", true, Request(false, 1, kNullRequest), R, R, R},
        {"DeviceConvert", "kind 1: arguments", true, Request(false, 1, kNullArguments), N, R, R},
        {"DeviceConvert", "kind 1: text", true, Request(false, 1, 1), N, R, R},
        {"DeviceConvert", "kind 1: record", false, Request(false, 1, 2), N, Z, Z},
        {"DeviceConvert", "kind 1: count", true, Request(false, 1, 3), N, R, R},
        {"DeviceConvert", "kind 1: size", false, Request(false, 1, 4), N, Z, Z},
        {"DeviceConvert", "kind 1: number", false, Request(false, 1, 5), N, Z, Z},
        {"DeviceConvert", "kind 10: request", true, Request(false, 10, kNullRequest), R, R, R},
        {"DeviceConvert", "kind 10: arguments", true, Request(false, 10, kNullArguments), Z, R, R},
        {"DeviceConvert", "kind 10: text", true, Request(false, 10, 1), Z, R, R},
        {"DeviceConvert", "kind 10: record", false, Request(false, 10, 2), Z, Z, Z},
        {"DeviceConvert", "kind 10: count", true, Request(false, 10, 3), Z, R, R},
        {"DeviceConvert", "kind 10: size", false, Request(false, 10, 4), Z, Z, Z},
        {"DeviceConvert", "kind 10: number", false, Request(false, 10, 5), Z, Z, Z},
        {"DeviceConvert", "kind 11: request", true, Request(false, 11, kNullRequest), R, R, R},
        {"DeviceConvert", "kind 11: arguments", true, Request(false, 11, kNullArguments), Z, R, R},
        {"DeviceConvert", "kind 11: text", true, Request(false, 11, 1), Z, R, R},
        {"DeviceConvert", "kind 11: record", false, Request(false, 11, 2), Z, Z, Z},
        {"DeviceConvert", "kind 11: count", true, Request(false, 11, 3), Z, R, R},
        {"DeviceConvert", "kind 11: size", false, Request(false, 11, 4), Z, Z, Z},
        {"DeviceConvert", "kind 11: number", false, Request(false, 11, 5), Z, Z, Z},
        // Kind 3 needs both its words: the text to write and the record to format.
        {"DeviceConvert", "kind 3: request", true, Request(false, 3, kNullRequest), R, R, R},
        {"DeviceConvert", "kind 3: arguments", true, Request(false, 3, kNullArguments), R, R, R},
        {"DeviceConvert", "kind 3: text", true, Request(false, 3, 1), R, R, R},
        {"DeviceConvert", "kind 3: record", true, Request(false, 3, 2), R, R, R},
        {"DeviceConvertEX", "kind 0: request", true, Request(true, 0, kNullRequest), R, R, R},
        {"DeviceConvertEX", "kind 0: arguments", true, Request(true, 0, kNullArguments), N, R, R},
        {"DeviceConvertEX", "kind 0: text", true, Request(true, 0, 1), N, R, R},
        {"DeviceConvertEX", "kind 0: record", false, Request(true, 0, 2), N, Z, Z},
        {"DeviceConvertEX", "kind 0: count", true, Request(true, 0, 3), N, R, R},
        {"DeviceConvertEX", "kind 0: size", false, Request(true, 0, 4), N, Z, Z},
        {"DeviceConvertEX", "kind 0: number", false, Request(true, 0, 5), N, Z, Z},
        {"DeviceConvertEX", "kind 10: request", true, Request(true, 10, kNullRequest), R, R, R},
        {"DeviceConvertEX", "kind 10: arguments", true, Request(true, 10, kNullArguments), Z, R, R},
        {"DeviceConvertEX", "kind 10: text", true, Request(true, 10, 1), Z, R, R},
        {"DeviceConvertEX", "kind 10: record", false, Request(true, 10, 2), Z, Z, Z},
        {"DeviceConvertEX", "kind 10: count", true, Request(true, 10, 3), Z, R, R},
        {"DeviceConvertEX", "kind 10: size", false, Request(true, 10, 4), Z, Z, Z},
        {"DeviceConvertEX", "kind 10: number", false, Request(true, 10, 5), Z, Z, Z},

        // The check record is required; the plain kind reads none.
        {"DeviceCheckConvert", "record", true, Check(&PluginHost::DeviceCheckConvert, true), N, R,
         R},
        {"DeviceCheckConvertEX", "record", true, Check(&PluginHost::DeviceCheckConvertEX, true), N,
         R, R},
        {"DeviceCheckConvertNoRangeCheck", "record", true,
         Check(&PluginHost::DeviceCheckConvertNoRangeCheck, true), Z, R, R},
        {"DeviceCheckConvertNoRangeCheckEX", "record", true,
         Check(&PluginHost::DeviceCheckConvertNoRangeCheckEX, true), Z, R, R},

        // The text by value holds a null pointer: the empty string, refused as such.
        {"RadixConvert", "text", true, Radix(true, false), R, R, R},
        {"RadixConvert", "value", true, Radix(false, true), R, R, R},

        // Only the HVQ kind reads the four values; any of them null is refused unasked.
        {"DeviceSequenceConvert", "value0", true, Sequence(0), N, N, R},
        {"DeviceSequenceConvert", "value1", true, Sequence(1), N, N, R},
        {"DeviceSequenceConvert", "value2", true, Sequence(2), N, N, R},
        {"DeviceSequenceConvert", "value3", true, Sequence(3), N, N, R},

        {"DeviceSizeCheckConvert", "text", true, SizeCheck(true, false), N, R, R},
        {"DeviceSizeCheckConvert", "record", false, SizeCheck(false, true), N, Z, Z},

        // Operations that always answer 0 keep doing so and write nothing.
        {"DevicePointTableAddressGet", "address", true, ValueOf([&host](QVCPU_OBJECT cpu) {
             return host.DevicePointTableAddressGet(cpu, nullptr);
         }),
         Z, Z, Z},
        {"WorkDeviceTableRead", "destination", true, ValueOf([&host](QVCPU_OBJECT cpu) {
             return host.WorkDeviceTableRead(cpu, 0, 3, nullptr);
         }),
         Z, Z, Z},
        {"SetCpuData", "record", true,
         ValueOf([&host](QVCPU_OBJECT cpu) { return host.SetCpuData(cpu, 0x100, nullptr); }), Z, Z,
         Z},

        // Operations without a result simply return.
        {"DeviceCheckTableMake2", "table", true,
         NoPointer([&host](QVCPU_OBJECT cpu) { host.DeviceCheckTableMake2(cpu, nullptr, 0x1011); }),
         kNone, kNone, kNone},
        {"DevicePointTableGet", "destination", true,
         NoPointer([&host](QVCPU_OBJECT cpu) { host.DevicePointTableGet(cpu, nullptr); }), kNone,
         kNone, kNone},
        {"WorkDeviceTableMake", "source", true,
         NoPointer([&host](QVCPU_OBJECT cpu) { host.WorkDeviceTableMake(cpu, nullptr, 12); }),
         kNone, kNone, kNone},
        {"WorkDeviceConvert", "record", false, WorkConvert(true, false), kNone, kNone, kNone},
        {"WorkDeviceConvert", "size", false, WorkConvert(false, true), kNone, kNone, kNone},
        // The four words are not read by any kind; all of them 0 is a null pointer too.
        {"DeviceCheckTableMake", "words 1 to 4", true,
         NoPointer([&host](QVCPU_OBJECT cpu) { host.DeviceCheckTableMake(cpu, 0, 0, 0, 0); }),
         kNone, kNone, kNone},

        // No pointer but the object: called once, so that the table names every export.
        {"DevicePointTableSizeGet",
         "-",
         false,
         ValueOf([&host](QVCPU_OBJECT cpu) { return host.DevicePointTableSizeGet(cpu); }),
         {true, 12},
         {true, 12},
         {true, 12}},
        {"GetNopCodeData",
         "-",
         false,
         ValueOf([&host](QVCPU_OBJECT cpu) { return host.GetNopCodeData(cpu); }),
         Z,
         Z,
         {true, 0x5D410001}},
        {"DeleteCPU", "-", false, NoPointer([&host](QVCPU_OBJECT cpu) { host.DeleteCPU(cpu); }),
         kNone, kNone, kNone},
        {"CommunicationCPUH", "-", false,
         NoPointer([&host](QVCPU_OBJECT) { host.DeleteCPU(host.CommunicationCPUH()); }), kNone,
         kNone, kNone},
        {"CommunicationCPUHVP", "-", false,
         NoPointer([&host](QVCPU_OBJECT) { host.DeleteCPU(host.CommunicationCPUHVP()); }), kNone,
         kNone, kNone},
        {"CommunicationCPUHVQ", "-", false,
         NoPointer([&host](QVCPU_OBJECT) { host.DeleteCPU(host.CommunicationCPUHVQ()); }), kNone,
         kNone, kNone},
    };
}

// Runs call on cpu in a forked child. The child reports the answer through a pipe and ends
// without running any destructor; a crash or a missing report fails the row.
std::optional<Answer> InChild(const Caller& call, QVCPU_OBJECT cpu, std::string& failure) {
    int fds[2];
    if (pipe(fds) != 0) {
        failure = "pipe failed";
        return std::nullopt;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        failure = "fork failed";
        return std::nullopt;
    }
    if (child == 0) {
        close(fds[0]);
        const Answer answer = call(cpu);
        const bool written = write(fds[1], &answer, sizeof(answer)) == sizeof(answer);
        _exit(written ? 0 : 3);
    }
    close(fds[1]);
    Answer answer;
    const bool read_ = read(fds[0], &answer, sizeof(answer)) == sizeof(answer);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        failure = "the child died of signal " + std::to_string(WTERMSIG(status));
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read_) {
        failure = "the child ended with status " + std::to_string(status);
        return std::nullopt;
    }
    return answer;
}

// The three objects, made in the parent so that every child starts from the same state:
// a device point table of one entry (12 bytes with the terminator), a work device table,
// and for the HVQ kind the reference module selected (CPU type 0x1011, the PK generator).
class NullPointers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Plugin().ok());
        for (const Kind kind : {Kind::H, Kind::HVP, Kind::HVQ}) {
            objects.emplace_back(std::make_unique<CpuObject>(kind));
            ASSERT_TRUE(*objects.back());
            alignas(4) std::uint16_t table[2 + 4] = {4, 0, 4, 0, 0x3300, 0x1234};
            Plugin().DeviceCheckTableMake2(objects.back()->get(),
                                           reinterpret_cast<DeviceCheckTable*>(table), 0x1011);
            const std::uint32_t words[3] = {0, 0x100, 0x20};
            Plugin().WorkDeviceTableMake(objects.back()->get(), words, sizeof(words));
        }
    }
    QVCPU_OBJECT Object(std::size_t k) const { return objects[k]->get(); }

    qvcpu::testing::ScopedInstallation installation{
        std::filesystem::path(QVCG_REFERENCE_MODULE_PATH)};
    std::vector<std::unique_ptr<CpuObject>> objects;
};

constexpr const char* kKindNames[] = {"H", "HVP", "HVQ"};

TEST_F(NullPointers, EveryExportAnswersAsTheTableSays) {
    for (const Row& row : Rows()) {
        const Expect expected[] = {row.h, row.hvp, row.hvq};
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(kKindNames[k]) + " " + row.exportName + ", null " +
                         row.nullArgument);
            std::string failure;
            const std::optional<Answer> answer = InChild(row.call, Object(k), failure);
            ASSERT_TRUE(answer) << failure;
            EXPECT_EQ(answer->hasResult, expected[k].hasResult);
            EXPECT_EQ(answer->code, expected[k].code) << Hex(answer->code);
            if (row.required) {
                EXPECT_TRUE(answer->untouched) << "an output was written";
            }
        }
    }
}

TEST_F(NullPointers, TheTableNamesEveryExport) {
    std::set<std::string> named;
    for (const Row& row : Rows()) {
        named.insert(row.exportName);
    }
    const std::set<std::string> exports(std::begin(kExportNames), std::end(kExportNames));
    EXPECT_EQ(named, exports);
}

// The same calls with every pointer given: each kind answers as it does for a well-formed
// host, so the refusals above come from the null pointer alone.
TEST_F(NullPointers, TheCallsSucceedWithoutTheNull) {
    struct Control {
        const char* what;
        Caller call;
        Expect h;
        Expect hvp;
        Expect hvq;
    };
    const Control controls[] = {
        {"DeviceConvert kind 0", Request(false, 0, kNoPart), kUnsupported, kZero, kZero},
        {"DeviceConvert kind 1", Request(false, 1, kNoPart), kUnsupported, kZero, kZero},
        {"DeviceConvert kind 3",
         Request(false, 3, kNoPart),
         {true, kNoCodeGenerator},
         kZero,
         kZero},
        {"DeviceConvert kind 10", Request(false, 10, kNoPart), kZero, kZero, kZero},
        {"DeviceConvert kind 11", Request(false, 11, kNoPart), kZero, kZero, kZero},
        {"DeviceConvertEX kind 0", Request(true, 0, kNoPart), kUnsupported, kZero, kZero},
        {"DeviceConvertEX kind 10", Request(true, 10, kNoPart), kZero, kZero, kZero},
        {"DeviceCheckConvert", Check(&PluginHost::DeviceCheckConvert, false), kUnsupported, kZero,
         kZero},
        {"DeviceCheckConvertEX", Check(&PluginHost::DeviceCheckConvertEX, false), kUnsupported,
         kZero, kZero},
        {"DeviceCheckConvertNoRangeCheck",
         Check(&PluginHost::DeviceCheckConvertNoRangeCheck, false), kZero, kZero, kZero},
        {"DeviceCheckConvertNoRangeCheckEX",
         Check(&PluginHost::DeviceCheckConvertNoRangeCheckEX, false), kZero, kZero, kZero},
        {"RadixConvert", Radix(false, false), kZero, kZero, kZero},
        {"DeviceSequenceConvert", Sequence(-1), kUnsupported, kUnsupported, kZero},
        {"DeviceSizeCheckConvert", SizeCheck(false, false), kUnsupported, kZero, kZero},
    };
    for (const Control& control : controls) {
        const Expect expected[] = {control.h, control.hvp, control.hvq};
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(kKindNames[k]) + " " + control.what);
            std::string failure;
            const std::optional<Answer> answer = InChild(control.call, Object(k), failure);
            ASSERT_TRUE(answer) << failure;
            EXPECT_EQ(answer->code, expected[k].code) << Hex(answer->code);
        }
    }
}

} // namespace
} // namespace qvcpu::testing
