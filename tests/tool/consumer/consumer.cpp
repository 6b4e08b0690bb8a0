// consumer.cpp - a host on the installed host library: converts D100 and formats it back.
//
// Prints the plug-in's path, the result code, the device code, the number and the size.
#include <qvcpu/host/host.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

int main() {
    if (std::strcmp(CONSUMER_PLUGIN_PATH, CONSUMER_PLUGIN_FILE) != 0) {
        std::printf("property %s differs from target file %s\n", CONSUMER_PLUGIN_PATH,
                    CONSUMER_PLUGIN_FILE);
        return 1;
    }
    try {
        // No path and no QVCPU_PLUGIN: the package's own plug-in.
        qvcpu::host::Plugin plugin = qvcpu::host::Plugin::Load();
        qvcpu::host::Cpu cpu = plugin.MakeCpu(qvcpu::host::Kind::Hvp);
        const auto answer = cpu.Convert("D100");
        if (!answer) {
            std::printf("D100: 0x%X %s\n", answer.Code(),
                        std::string(answer.Error().meaning).c_str());
            return 1;
        }
        const auto text = cpu.Format(answer->record);
        if (!text || *text != "D100") {
            std::printf("format: %s\n",
                        text ? text->c_str() : std::string(text.Error().meaning).c_str());
            return 1;
        }
        std::printf("%s %u 0x%02X %u %u\n", plugin.Path().c_str(), answer.Code(),
                    answer->record.DeviceCode, static_cast<unsigned>(answer->record.Number),
                    answer->size);
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    return 0;
}
