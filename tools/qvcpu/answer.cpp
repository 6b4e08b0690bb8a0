// tools/qvcpu/answer.cpp - text and JSON forms of an answer.
#include "answer.h"

#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace qvcpu::tool {
namespace {

std::string Hex(std::uint64_t value, int digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits,
                  static_cast<unsigned long long>(value));
    return buffer;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0xF]);
    }
    return hex;
}

// The fields of a record held as its bytes in memory order.
struct RecordFields {
    std::uint8_t deviceCode = 0;
    std::uint8_t extensionCode = 0;
    std::uint32_t number = 0;
    std::uint32_t extensionNumber = 0;
    bool extended = false;
    std::uint16_t modifierFlags = 0;
    std::uint16_t modifierValues = 0;
};

RecordFields Fields(const std::vector<std::uint8_t>& bytes) {
    RecordFields fields;
    Edevcode record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    fields.deviceCode = record.DeviceCode;
    fields.extensionCode = record.ExtensionCode;
    fields.number = record.Number;
    fields.extensionNumber = record.ExtensionNumber;
    fields.extended = bytes.size() == sizeof(Edevcode);
    fields.modifierFlags = record.ModifierFlags;
    fields.modifierValues = record.ModifierValues;
    return fields;
}

std::string ErrorText(const Answer& answer) {
    if (!answer.why.empty()) {
        return answer.why;
    }
    return answer.result.has_value() ? ResultCodeMeaning(*answer.result) : std::string();
}

nlohmann::ordered_json EntryList(const std::vector<PointTableEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const PointTableEntry& entry : entries) {
        nlohmann::ordered_json item;
        item["word"] = entry.word;
        item["device_code"] = entry.deviceCode;
        item["length"] = entry.length;
        item["body"] = entry.body;
        list.push_back(std::move(item));
    }
    return list;
}

std::string EntryLines(const char* label, const std::vector<PointTableEntry>& entries) {
    std::string lines;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PointTableEntry& entry = entries[i];
        lines += "\n  " + std::string(label) + " " + std::to_string(i) +
                 ": word=" + std::to_string(entry.word) +
                 " device_code=" + Hex(entry.deviceCode, 4) +
                 " length=" + std::to_string(entry.length) + " body=";
        for (std::size_t k = 0; k < entry.body.size(); ++k) {
            lines += (k == 0 ? "" : " ") + Hex(entry.body[k], 4).substr(2);
        }
    }
    return lines;
}

void PrintJson(const Answer& answer) {
    nlohmann::ordered_json object;
    object["input"] = answer.input;
    if (answer.line) {
        object["line"] = *answer.line;
    }
    object["result"] = answer.result.has_value() ? nlohmann::ordered_json(*answer.result)
                                                 : nlohmann::ordered_json(nullptr);
    object["ok"] = answer.Ok();
    if (!answer.Ok()) {
        object["error"] = ErrorText(answer);
        object["reason"] = answer.reason;
        object["hint"] = answer.hint;
    }
    if (answer.record) {
        const RecordFields fields = Fields(*answer.record);
        object["record"] = HexBytes(*answer.record);
        object["device_code"] = fields.deviceCode;
        object["extension_code"] = fields.extensionCode;
        object["device_number"] = fields.number;
        object["extension_number"] = fields.extensionNumber;
        if (fields.extended) {
            object["modifier_flags"] = fields.modifierFlags;
            object["modifier_values"] = fields.modifierValues;
        }
    }
    if (answer.number)
        object["number"] = *answer.number;
    if (answer.size)
        object["size"] = *answer.size;
    if (answer.count)
        object["count"] = *answer.count;
    if (answer.name)
        object["name"] = *answer.name;
    if (answer.radix)
        object["radix"] = *answer.radix;
    if (answer.text)
        object["text"] = *answer.text;
    if (answer.value)
        object["value"] = *answer.value;
    if (answer.nopCode)
        object["nop_code"] = *answer.nopCode;
    if (answer.tableSize)
        object["table_size"] = *answer.tableSize;
    if (answer.entries) {
        object["entries"] = EntryList(*answer.entries);
    }
    if (answer.dropped) {
        object["dropped"] = EntryList(*answer.dropped);
    }
    if (answer.plugin) {
        object["plugin"] = *answer.plugin;
    }
    if (answer.registry) {
        object["registry"] = *answer.registry;
    }
    for (const auto& [key, text] : answer.cpuData) {
        object[key] = text;
    }
    std::cout << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
}

void PrintText(const Answer& answer, std::size_t inputWidth) {
    std::string line = answer.line ? "line " + std::to_string(*answer.line) + ": " : "";
    const std::string input = ShownInput(answer.input);
    line += input;
    if (input.size() < inputWidth) {
        line.append(inputWidth - input.size(), ' ');
    }
    line += "  ";
    if (answer.Ok()) {
        line += "ok";
    } else {
        line += answer.result.has_value() ? Hex(*answer.result, 7) : std::string("error");
        line += " " + ErrorText(answer);
        if (!answer.hint.empty()) {
            line += ", or " + answer.hint;
        }
    }
    std::vector<std::string> outputs;
    if (answer.record) {
        const RecordFields fields = Fields(*answer.record);
        std::string record = "record=" + HexBytes(*answer.record);
        record += " [device_code=" + Hex(fields.deviceCode, 2);
        record += " extension_code=" + Hex(fields.extensionCode, 2);
        record += " device_number=" + std::to_string(fields.number);
        record += " extension_number=" + Hex(fields.extensionNumber, 1);
        if (fields.extended) {
            record += " modifier_flags=" + Hex(fields.modifierFlags, 4);
            record += " modifier_values=" + Hex(fields.modifierValues, 4);
        }
        outputs.push_back(record + "]");
    }
    if (answer.number)
        outputs.push_back("number=" + std::to_string(*answer.number));
    if (answer.size)
        outputs.push_back("size=" + std::to_string(*answer.size));
    if (answer.count)
        outputs.push_back("count=" + std::to_string(*answer.count));
    if (answer.name)
        outputs.push_back("name=" + ShownInput(*answer.name));
    if (answer.radix)
        outputs.push_back("radix=" + std::to_string(*answer.radix));
    if (answer.text)
        outputs.push_back("text=" + ShownInput(*answer.text));
    if (answer.value)
        outputs.push_back("value=" + std::to_string(*answer.value));
    if (answer.nopCode)
        outputs.push_back("nop_code=" + Hex(*answer.nopCode, 8));
    if (answer.tableSize)
        outputs.push_back("table_size=" + std::to_string(*answer.tableSize));
    if (answer.entries)
        outputs.push_back("entries=" + std::to_string(answer.entries->size()));
    if (answer.dropped)
        outputs.push_back("dropped=" + std::to_string(answer.dropped->size()));
    if (answer.plugin) {
        outputs.push_back("plugin=" + *answer.plugin);
    }
    if (answer.registry) {
        outputs.push_back("registry=" + *answer.registry);
    }
    for (const auto& [key, text] : answer.cpuData) {
        outputs.push_back(key + "=" + ShownInput(text));
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        line += (i == 0 ? "  " : " ") + outputs[i];
    }
    if (answer.entries) {
        line += EntryLines("entry", *answer.entries);
    }
    if (answer.dropped) {
        line += EntryLines("dropped", *answer.dropped);
    }
    std::cout << line << '\n';
}

} // namespace

std::string ShownInput(const std::string& input) {
    std::string shown;
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            shown += buffer;
        } else {
            shown += c;
        }
    }
    return shown;
}

void PrintAnswer(const Answer& answer, bool json, std::size_t inputWidth) {
    if (json) {
        PrintJson(answer);
    } else {
        PrintText(answer, inputWidth);
    }
}

} // namespace qvcpu::tool
