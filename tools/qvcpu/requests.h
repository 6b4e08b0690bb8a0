// tools/qvcpu/requests.h - the requests the tool makes of one CPU object, one per input.
//
// Each request builds the records that a host builds, calls one export and collects what
// the export wrote into an Answer. Nothing here knows the plug-in's internals.
#pragma once

#include "answer.h"
#include "device_table_file.h"
#include "host/explain.h"
#include "host/plugin_host.h"

#include <cstdint>
#include <string>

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
    // host must outlive this object; cpu is a live object of host's plug-in, of kind kind.
    // Every failed answer carries its explanation (reason, words, hint).
    Requests(const PluginHost& host, QVCPU_OBJECT cpu, host::CpuKind kind) noexcept
        : host_(host), cpu_(cpu), kind_(kind) {}

    Answer Convert(const std::string& designation, const ConvertOptions& options) const;
    Answer Check(const std::string& designation, const CheckOptions& options) const;
    // record: 32 hexadecimal digits (an Edevcode in memory order) or 20 (a Devcode, padded
    // with zero bytes). Other input is answered without calling the plug-in.
    Answer Format(const std::string& record) const;
    Answer SizeCheck(const std::string& designation) const;
    Answer Radix(const std::string& text, std::int32_t radix) const;
    Answer Nop() const;
    // The plug-in's path, the device point table's size and the SetCpuData answers
    // (module name, version, kinds).
    Answer Info(const std::string& pluginPath) const;
    // Builds the device point table from table for cpuType and lists the kept entries and
    // the entries of the file that the kind left out.
    Answer Table(const std::string& path, DeviceCheckTableFile& table, std::uint32_t cpuType) const;

private:
    // Sets the answer's reason, words and hint when it failed.
    void Explain(Answer& answer, const host::Request& request, const std::u16string& text) const;

    const PluginHost& host_;
    QVCPU_OBJECT cpu_;
    host::CpuKind kind_;
};

// Parses the 20 or 32 hexadecimal digits of a record into 16 bytes; false if malformed.
bool ParseRecord(const std::string& hex, Edevcode& record);

} // namespace qvcpu::tool
