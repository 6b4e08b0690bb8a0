// host.cpp - converts D100 with an HVP object through the host library and formats it back.
#include <qvcpu/host/host.h>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    try {
        // The plug-in's path; without one, $QVCPU_PLUGIN or the installed plug-in.
        qvcpu::host::LoadOptions options;
        options.path = argc > 1 ? argv[1] : "";
        qvcpu::host::Plugin plugin = qvcpu::host::Plugin::Load(options);
        qvcpu::host::Cpu cpu = plugin.MakeCpu(qvcpu::host::Kind::Hvp);
        // An HVQ object (Kind::Hvq) converts nothing before its table step,
        // cpu.MakeTable(cpuType), selects its code-generator module; both steps throw
        // LoadError naming the cause when the registry names no module that loads.
        for (const char* text : {"D100", "X1F"}) {
            const auto answer = cpu.Convert(text); // DeviceConvert request kind 0
            if (!answer) {
                std::printf("%s: 0x%X %s (%s)\n", text, answer.Code(),
                            answer.Error().explanation.c_str(), answer.Error().reason.c_str());
                continue;
            }
            std::printf("%s: device code 0x%02X, number %u, size code %u, back as %s\n", text,
                        answer->record.DeviceCode, answer->number, answer->size,
                        cpu.Format(answer->record).Value().c_str());
        }
    } catch (const std::exception& error) { // the plug-in could not be loaded or used
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
