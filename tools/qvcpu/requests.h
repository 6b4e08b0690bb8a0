// tools/qvcpu/requests.h - the requests the tool makes of one CPU object, one per input.
//
// Each request asks the host library's Cpu and collects what the plug-in answered into an
// Answer. Nothing here knows the plug-in's internals or its exports.
#pragma once

#include "answer.h"
#include "device_table_file.h"

#include <qvcpu/host/plugin.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qvcpu::tool {

struct ConvertOptions {
    bool detail = false;       // DeviceConvert kinds 1/11: an Edevcode with its modifiers
    bool ex = false;           // DeviceConvertEX: bit devices counted in points
    bool noRangeCheck = false; // kinds 10/11
    std::int32_t count = 1;
};

struct CheckOptions {
    bool ex = false;           // DeviceCheckConvertEX / NoRangeCheckEX
    bool noRangeCheck = false; // the NoRangeCheck forms
    bool extended = false;     // the record's extended word
    std::int32_t count = 1;
};

class Requests {
public:
    // cpu must outlive this object. Every failed answer carries the explanation that cpu
    // gives (reason, words, hint).
    explicit Requests(host::Cpu& cpu) noexcept : cpu_(cpu) {}

    // The requests that take a text widen it into a buffer that this object keeps, so that
    // a request costs no allocation of its own once the buffer has grown to the longest text.
    Answer Convert(std::string_view designation, const ConvertOptions& options);
    Answer Check(std::string_view designation, const CheckOptions& options);
    // record: 32 hexadecimal digits (an Edevcode in memory order) or 20 (a Devcode, padded
    // with zero bytes). Other input is answered without calling the plug-in.
    Answer Format(std::string_view record);
    Answer SizeCheck(std::string_view designation);
    Answer Radix(std::string_view text, std::int32_t radix);
    Answer Nop();
    // The plug-in's path, the device point table's size and the SetCpuData answers
    // (module name, version, kinds).
    Answer Info(const std::string& pluginPath);
    // Builds the device point table from table for cpuType and lists the kept entries and
    // the entries of the file that the kind left out.
    Answer Table(const std::string& path, const host::CheckTable& table, std::uint32_t cpuType);

private:
    // Widens text into wide_ and views it; the Cpu refuses a text that holds a NUL itself.
    std::u16string_view Widen(std::string_view text);

    host::Cpu& cpu_;
    std::u16string wide_;
};

// The answer to input of a request that failed: the code (when the input reached the
// plug-in), the explanation, and what the plug-in wrote on 0x1802005.
Answer FailedAnswer(std::string_view input, host::Failure&& failure);

// Parses the 20 or 32 hexadecimal digits of a record into 16 bytes; false if malformed.
bool ParseRecord(std::string_view hex, Edevcode& record);

} // namespace qvcpu::tool
