// bench/cli/exports_driver.cpp - the plug-in's own share of a device list: each line of a
// file converted by one export call, nothing written.
//
// Usage: cli_exports_driver PLUGIN FILE
// Reads FILE in large blocks as the tool does, skips blank lines, widens each line into a
// reused buffer, makes the CString the request needs and calls DeviceConvert kind 0 on an
// HVP object. Prints the lines converted and how many were accepted to standard error, so
// that the work cannot be left out.
#include "host/plugin_host.h"

#include <qvcpu/host/utf.h>

#include <qvcpu/convert_request.h>
#include <qvcpu/cstring.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kBlock = 64 * 1024;

struct Counts {
    std::size_t lines = 0;
    std::size_t accepted = 0;
};

void Convert(const qvcpu::PluginHost& host, QVCPU_OBJECT cpu, std::string_view line,
             std::u16string& wide, Counts& counts) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
        return;
    }
    qvcpu::host::Utf8ToUtf16(line, wide);
    qvcpu::CString text(std::u16string_view{wide});
    qvcpu::Devcode record{};
    std::int32_t count = 1;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    qvcpu::RequestWords words;
    qvcpu::DeviceConvertRequest request = qvcpu::TextRequest(
        words, qvcpu::kDeviceCodeConvert, &text, &record, &count, &size, &number);
    ++counts.lines;
    if (host.DeviceConvert(cpu, &request) == qvcpu::kOk) {
        ++counts.accepted;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PLUGIN FILE\n", argv[0]);
        return 2;
    }
    const qvcpu::PluginHost host(argv[1]);
    if (!host.ok()) {
        std::fprintf(stderr, "%s\n", host.error().c_str());
        return 2;
    }
    std::FILE* file = std::fopen(argv[2], "rb");
    if (file == nullptr) {
        std::perror(argv[2]);
        return 2;
    }
    QVCPU_OBJECT cpu = host.CommunicationCPUHVP();
    std::vector<char> block(kBlock);
    std::size_t held = 0;
    std::u16string wide;
    Counts counts;
    while (true) {
        if (held == block.size()) {
            block.resize(2 * block.size());
        }
        const std::size_t got = std::fread(block.data() + held, 1, block.size() - held, file);
        if (got == 0) {
            break;
        }
        const char* start = block.data();
        const char* const end = block.data() + held + got;
        while (const void* found =
                   std::memchr(start, '\n', static_cast<std::size_t>(end - start))) {
            const char* const lineEnd = static_cast<const char*>(found);
            Convert(host, cpu, std::string_view(start, static_cast<std::size_t>(lineEnd - start)),
                    wide, counts);
            start = lineEnd + 1;
        }
        held = static_cast<std::size_t>(end - start);
        std::memmove(block.data(), start, held);
    }
    if (held > 0) {
        Convert(host, cpu, std::string_view(block.data(), held), wide, counts);
    }
    std::fclose(file);
    host.DeleteCPU(cpu);
    std::fprintf(stderr, "lines %zu accepted %zu\n", counts.lines, counts.accepted);
    return 0;
}
