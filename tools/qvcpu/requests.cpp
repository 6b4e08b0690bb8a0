// tools/qvcpu/requests.cpp - asking the host library's Cpu, reading its answers.
#include "requests.h"

#include "text_codec.h"

#include "support/text.h"

#include <qvcpu/cpu_data.h>
#include <qvcpu/host/utf.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstring>
#include <utility>
#include <vector>

namespace qvcpu::tool {
namespace {

// Turns requests to the host library's Cpu into Answer values that carry the input, a result and
// the outputs. Most requests pass the result of a cpu_ call to Answered, which either sends the
// failure through Failed or sets kOk and lets a small lambda copy the value's fields. Info, Nop
// and Table fill their answers themselves, and Refused serves the cases that the tool turns down
// on its own. The requests that take a designation or a number's text share the buffer wide_
// through Widen, so one object must not serve two of them at once.
RecordBytes Bytes(const void* record, std::size_t size) {
    RecordBytes bytes;
    std::memcpy(bytes.bytes.data(), record, size);
    bytes.size = size;
    return bytes;
}

Answer Refused(std::string_view input, std::string reason, std::string explanation) {
    // The result stays as Answer initialises it, because no result code of the plug-in belongs to
    // such a refusal.
    Answer answer;
    answer.input = std::string(input);
    answer.reason = std::move(reason);
    answer.explanation = std::move(explanation);
    return answer;
}

// The failure's code and explanation, and what the plug-in wrote on it. A failure that
// never reached the plug-in (a text holding a NUL) has no result code.
void Failed(host::Failure&& failure, Answer& answer) {
    if (failure.reachedPlugin) {
        answer.result = failure.code;
    }
    answer.reason = std::move(failure.reason);
    answer.explanation = std::move(failure.explanation);
    answer.hint = std::move(failure.hint);
    // Only this code brings a size and a count with the failure; for other codes both fields stay
    // untouched.
    if (failure.code == kCountReduced) {
        answer.size = failure.size;
        answer.count = failure.count;
    }
}

// The answer to input: the failure's outputs, or kOk and what fill writes from the value.
template <class T, class Fill>
Answer Answered(std::string_view input, host::Result<T>&& result, Fill&& fill) {
    Answer answer;
    answer.input = std::string(input);
    if (!result) {
        // Moves the failure's strings out, so result must not be read afterwards.
        Failed(std::move(result).Error(), answer);
        return answer;
    }
    answer.result = kOk;
    fill(std::move(result).Value(), answer);
    return answer;
}

} // namespace

Answer FailedAnswer(std::string_view input, host::Failure&& failure) {
    Answer answer;
    answer.input = std::string(input);
    Failed(std::move(failure), answer);
    return answer;
}

bool ParseRecord(std::string_view hex, Edevcode& record) {
    // Only the two exact record lengths pass. Both are even, so hex[i + 1] in the loop stays
    // inside the text.
    if (hex.size() != 2 * sizeof(Devcode) && hex.size() != 2 * sizeof(Edevcode)) {
        return false;
    }
    // Starts as zeros, so the shorter Devcode leaves the rest of the Edevcode zero and the
    // full-size copy below is defined.
    std::uint8_t bytes[sizeof(Edevcode)] = {};
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = DigitValue(static_cast<unsigned char>(hex[i]));
        const int low = DigitValue(static_cast<unsigned char>(hex[i + 1]));
        // DigitValue marks a character that is no hexadecimal digit with 16 or more. Returning
        // here leaves record as it was, since it is written only after the last digit.
        if (high >= 16 || low >= 16) {
            return false;
        }
        // The first digit is the high half: "1F" gives 1 * 16 + 15 = 31. Bytes follow the order of
        // the text, which is their order in memory.
        bytes[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
    std::memcpy(&record, bytes, sizeof record);
    return true;
}

std::u16string_view Requests::Widen(std::string_view text) {
    host::Utf8ToUtf16(text, wide_);
    // The view points into wide_ and holds only until the next call of Widen, so use it up within
    // the one request.
    return wide_;
}

Answer Requests::Convert(std::string_view designation, const ConvertOptions& options) {
    const ConvertForm form{
        .detail = options.detail, .rangeCheck = !options.noRangeCheck, .ex = options.ex};
    return Answered(designation, cpu_.Convert(Widen(designation), form, options.count, designation),
                    [](const host::Conversion& conversion, Answer& answer) {
                        // The length comes from the conversion, not from sizeof, because the
                        // record's size can differ from one conversion to another.
                        answer.record = Bytes(&conversion.record, conversion.RecordSize());
                        answer.number = conversion.number;
                        answer.size = conversion.size;
                        answer.count = conversion.count;
                    });
}

Answer Requests::Check(std::string_view designation, const CheckOptions& options) {
    // The two flags choose one of four forms: ex with noRangeCheck gives kNoRangeCheckEX, and
    // neither flag gives kConvert.
    const CheckForm form =
        options.ex ? (options.noRangeCheck ? CheckForm::kNoRangeCheckEX : CheckForm::kConvertEX)
                   : (options.noRangeCheck ? CheckForm::kNoRangeCheck : CheckForm::kConvert);
    return Answered(
        designation,
        cpu_.Check(Widen(designation), form, {options.count, options.extended}, designation),
        [](host::CheckAnswer&& check, Answer& answer) {
            answer.name = std::move(check.name);
            answer.number = check.number;
            answer.size = check.size;
            answer.count = check.count;
            answer.radix = check.radix;
        });
}

Answer Requests::Format(std::string_view hex) {
    Edevcode record{};
    // Text that is no record is refused here and never reaches cpu_.
    if (!ParseRecord(hex, record)) {
        return Refused(hex, "syntax", "a record is 32 hexadecimal digits (20 for a Devcode)");
    }
    return Answered(hex, cpu_.Format(record),
                    [](std::string&& text, Answer& answer) { answer.text = std::move(text); });
}

Answer Requests::SizeCheck(std::string_view designation) {
    return Answered(designation, cpu_.SizeCheck(Widen(designation), designation),
                    [](const Devcode& record, Answer& answer) {
                        answer.record = Bytes(&record, sizeof record);
                    });
}

Answer Requests::Radix(std::string_view text, std::int32_t radix) {
    return Answered(text, cpu_.Radix(Widen(text), radix, text),
                    [](std::int32_t value, Answer& answer) { answer.value = value; });
}

Answer Requests::Nop() {
    Answer answer;
    answer.input = "nop";
    // GetNopCodeData answers a code word, not a result code; the call itself cannot fail.
    answer.result = kOk;
    answer.nopCode = cpu_.Nop();
    return answer;
}

Answer Requests::Info(const std::string& pluginPath) {
    Answer answer;
    answer.input = "info";
    answer.result = kOk;
    answer.plugin = std::string(pluginPath);
    answer.tableSize = cpu_.PointTableSize();
    struct Key {
        std::uint32_t key;
        const char* name;
    };
    static constexpr Key kKeys[] = {{kCpuDataKeyModuleName, "module_name"},
                                    {kCpuDataKeyVersion, "version"},
                                    {kCpuDataKeyKinds, "kinds"}};
    for (const Key& key : kKeys) {
        std::optional<std::string> text = cpu_.CpuDataText(key.key);
        if (!text) {
            // The empty optional does not say why, so the key is asked again for its code, which
            // replaces the kOk set above. Texts read before this key stay in the answer.
            answer.result = cpu_.CpuData(key.key).Code();
            return answer;
        }
        answer.cpuData.emplace_back(key.name, std::move(*text));
    }
    return answer;
}

Answer Requests::Table(const std::string& path, const host::CheckTable& table,
                       std::uint32_t cpuType) {
    // Must come before GetPointTable, whose entries are compared with this table below.
    cpu_.MakeTable(table, cpuType);
    const host::PointTable point = cpu_.GetPointTable();
    if (!point.entries) {
        return Refused(path, "other",
                       "the device point table has an entry that runs past its size");
    }
    std::vector<PointTableEntry> entries = ListedEntries(*point.entries);
    Answer answer;
    answer.input = std::string(path);
    // The kept entries are copies in file order: what the walk does not meet among them was
    // left out by the kind's selection code set.
    std::vector<PointTableEntry> dropped;
    // Index of the first kept entry not yet matched. With A, B, C in the file and A, C kept, A
    // matches, B differs from C and is dropped, then C matches.
    std::size_t next = 0;
    for (const PointTableEntry& entry : ListedEntries(table)) {
        // The bound is tested first: once all kept entries are matched, the rest of the file
        // counts as dropped. The word is not compared, because the kept entry takes it from the
        // file's entry on a match.
        if (next < entries.size() && entries[next].deviceCode == entry.deviceCode &&
            entries[next].body == entry.body) {
            entries[next].word = entry.word;
            ++next;
        } else {
            dropped.push_back(entry);
        }
    }
    answer.result = kOk;
    answer.tableSize = point.size;
    answer.entries = std::move(entries);
    answer.dropped = std::move(dropped);
    return answer;
}

} // namespace qvcpu::tool
