// tools/qvcpu/requests.cpp - building host records, calling the exports, reading answers.
#include "requests.h"

#include "text_codec.h"

#include <qvcpu/cpu_data.h>
#include <qvcpu/cstring.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstring>
#include <vector>

namespace qvcpu::tool {
namespace {

// Request kinds of DeviceConvert and DeviceConvertEX.
constexpr std::uint32_t kKindDevcode = 0;
constexpr std::uint32_t kKindEdevcode = 1;
constexpr std::uint32_t kKindFormat = 3;
constexpr std::uint32_t kKindDevcodeNoRangeCheck = 10;
constexpr std::uint32_t kKindEdevcodeNoRangeCheck = 11;

template <class Record>
std::vector<std::uint8_t> Bytes(const Record& record) {
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A CString ends at a NUL, so a line holding one would reach the plug-in cut short.
bool HoldsNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

Answer Refused(const std::string& input, const host::Explanation& explanation) {
    Answer answer;
    answer.input = ValidUtf8(input);
    answer.reason = explanation.reason;
    answer.why = explanation.text;
    answer.hint = explanation.hint;
    return answer;
}

} // namespace

void Requests::Explain(Answer& answer, const host::Request& request,
                       const std::u16string& text) const {
    if (answer.Ok() || !answer.result.has_value()) {
        return;
    }
    const host::Explanation explanation =
        host::Explain(host_, cpu_, kind_, request, text, *answer.result);
    answer.reason = explanation.reason;
    answer.why = explanation.text;
    answer.hint = explanation.hint;
}

bool ParseRecord(const std::string& hex, Edevcode& record) {
    if (hex.size() != 2 * sizeof(Devcode) && hex.size() != 2 * sizeof(Edevcode)) {
        return false;
    }
    std::uint8_t bytes[sizeof(Edevcode)] = {};
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
    std::memcpy(&record, bytes, sizeof record);
    return true;
}

Answer Requests::Convert(const std::string& designation, const ConvertOptions& options) const {
    if (HoldsNul(designation)) {
        return Refused(designation, host::ExplainEmbeddedNul());
    }
    Answer answer;
    answer.input = ValidUtf8(designation);
    const std::u16string wide = Utf8ToUtf16(designation);
    CString text(wide);
    Devcode devcode{};
    Edevcode edevcode{};
    std::int32_t count = options.count;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    void* record = options.detail ? static_cast<void*>(&edevcode) : static_cast<void*>(&devcode);
    // Word 0 is not read by the plug-in; words 1 to 5 are the kind's pointers.
    void* words[6] = {nullptr, &text, record, &count, &size, &number};
    DeviceConvertRequest request{};
    request.arguments = words;
    if (options.detail) {
        request.kind = options.noRangeCheck ? kKindEdevcodeNoRangeCheck : kKindEdevcode;
    } else {
        request.kind = options.noRangeCheck ? kKindDevcodeNoRangeCheck : kKindDevcode;
    }
    answer.result =
        options.ex ? host_.DeviceConvertEX(cpu_, &request) : host_.DeviceConvert(cpu_, &request);
    if (*answer.result == kOk) {
        answer.record = options.detail ? Bytes(edevcode) : Bytes(devcode);
        answer.number = number;
        answer.size = size;
        answer.count = count;
    } else if (*answer.result == kCountReduced) {
        answer.size = size;
        answer.count = count;
    }
    Explain(answer,
            {host::Operation::kConvert, options.detail, options.ex, options.noRangeCheck, 10},
            wide);
    return answer;
}

Answer Requests::Check(const std::string& designation, const CheckOptions& options) const {
    if (HoldsNul(designation)) {
        return Refused(designation, host::ExplainEmbeddedNul());
    }
    Answer answer;
    answer.input = ValidUtf8(designation);
    const std::u16string wide = Utf8ToUtf16(designation);
    DeviceCheckRecord record{};
    record.text = wide;
    record.count = options.count;
    record.extended = options.extended ? 1 : 0;
    if (options.ex) {
        answer.result = options.noRangeCheck ? host_.DeviceCheckConvertNoRangeCheckEX(cpu_, &record)
                                             : host_.DeviceCheckConvertEX(cpu_, &record);
    } else {
        answer.result = options.noRangeCheck ? host_.DeviceCheckConvertNoRangeCheck(cpu_, &record)
                                             : host_.DeviceCheckConvert(cpu_, &record);
    }
    if (*answer.result == kOk) {
        answer.name = Utf16ToUtf8(record.name.View());
        answer.number = record.number;
        answer.size = record.size;
        answer.count = record.count;
        answer.radix = record.radix;
    } else if (*answer.result == kCountReduced) {
        answer.size = record.size;
        answer.count = record.count;
    }
    Explain(answer,
            {host::Operation::kCheck, options.extended, options.ex, options.noRangeCheck, 10},
            wide);
    return answer;
}

Answer Requests::Format(const std::string& hex) const {
    Answer answer;
    answer.input = ValidUtf8(hex);
    Edevcode record{};
    if (!ParseRecord(hex, record)) {
        return Refused(hex, {"syntax", "a record is 32 hexadecimal digits (20 for a Devcode)", ""});
    }
    CString text;
    // Kind 3 reads word 2 as the record and writes the text through word 1.
    void* words[6] = {nullptr, &text, &record, nullptr, nullptr, nullptr};
    DeviceConvertRequest request{kKindFormat, words};
    answer.result = host_.DeviceConvert(cpu_, &request);
    if (*answer.result == kOk) {
        answer.text = Utf16ToUtf8(text.View());
    }
    Explain(answer, {host::Operation::kFormat, false, false, false, 10}, {});
    return answer;
}

Answer Requests::SizeCheck(const std::string& designation) const {
    if (HoldsNul(designation)) {
        return Refused(designation, host::ExplainEmbeddedNul());
    }
    Answer answer;
    answer.input = ValidUtf8(designation);
    const std::u16string wide = Utf8ToUtf16(designation);
    const CString text(wide);
    Devcode record{};
    answer.result = host_.DeviceSizeCheckConvert(cpu_, &text, &record);
    if (*answer.result == kOk) {
        answer.record = Bytes(record);
    }
    Explain(answer, {host::Operation::kSizeCheck, false, false, false, 10}, wide);
    return answer;
}

Answer Requests::Radix(const std::string& text, std::int32_t radix) const {
    if (HoldsNul(text)) {
        return Refused(text, host::ExplainEmbeddedNul());
    }
    Answer answer;
    answer.input = ValidUtf8(text);
    const std::u16string wide = Utf8ToUtf16(text);
    std::int32_t value = 0;
    answer.result = host_.RadixConvert(cpu_, CString(wide), radix, &value);
    if (*answer.result == kOk) {
        answer.value = value;
    }
    Explain(answer, {host::Operation::kRadix, false, false, false, radix}, wide);
    return answer;
}

Answer Requests::Nop() const {
    Answer answer;
    answer.input = "nop";
    // GetNopCodeData answers a code word, not a result code; the call itself cannot fail.
    answer.result = kOk;
    answer.nopCode = host_.GetNopCodeData(cpu_);
    return answer;
}

Answer Requests::Info(const std::string& pluginPath) const {
    Answer answer;
    answer.input = "info";
    answer.result = kOk;
    answer.plugin = ValidUtf8(pluginPath);
    answer.tableSize = host_.DevicePointTableSizeGet(cpu_);
    struct Key {
        std::uint32_t key;
        const char* name;
    };
    static constexpr Key kKeys[] = {{kCpuDataKeyModuleName, "module_name"},
                                    {kCpuDataKeyVersion, "version"},
                                    {kCpuDataKeyKinds, "kinds"}};
    for (const Key& key : kKeys) {
        for (const CpuDataAnswer& expected : kCpuDataAnswers) {
            if (expected.key != key.key) {
                continue;
            }
            CpuDataRecord record{};
            const std::uint32_t result = host_.SetCpuData(cpu_, key.key, &record);
            if (result != kOk) {
                answer.result = result;
                return answer;
            }
            // The answer stands at its fixed place in the record; a NUL ends it early.
            const char* first = reinterpret_cast<const char*>(record.bytes) + expected.offset;
            answer.cpuData.emplace_back(
                key.name, ValidUtf8(std::string(first, strnlen(first, expected.length))));
        }
    }
    return answer;
}

Answer Requests::Table(const std::string& path, DeviceCheckTableFile& table,
                       std::uint32_t cpuType) const {
    Answer answer;
    answer.input = ValidUtf8(path);
    host_.DeviceCheckTableMake2(cpu_, table.Table(), cpuType);
    const std::uint32_t size = host_.DevicePointTableSizeGet(cpu_);
    std::vector<std::uint8_t> bytes(size);
    host_.DevicePointTableGet(cpu_, bytes.data());
    std::vector<PointTableEntry> entries;
    if (!SplitPointTable(bytes, entries)) {
        return Refused(
            path, {"other", "the device point table has an entry that runs past its size", ""});
    }
    // The kept entries are copies in file order: what the walk does not meet among them was
    // left out by the kind's selection code set.
    std::vector<PointTableEntry> dropped;
    std::size_t next = 0;
    for (const PointTableEntry& entry : CheckTableEntries(table)) {
        if (next < entries.size() && entries[next].deviceCode == entry.deviceCode &&
            entries[next].body == entry.body) {
            entries[next].word = entry.word;
            ++next;
        } else {
            dropped.push_back(entry);
        }
    }
    answer.result = kOk;
    answer.tableSize = size;
    answer.entries = std::move(entries);
    answer.dropped = std::move(dropped);
    return answer;
}

} // namespace qvcpu::tool
