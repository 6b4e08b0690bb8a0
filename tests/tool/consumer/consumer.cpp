// consumer.cpp - loads the installed plug-in through the package's path and converts D100.
#include <qvcpu/exports.h>
#include <qvcpu/result_codes.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

int main() {
    if (std::strcmp(CONSUMER_PLUGIN_PATH, CONSUMER_PLUGIN_FILE) != 0) {
        std::printf("property %s differs from target file %s\n", CONSUMER_PLUGIN_PATH,
                    CONSUMER_PLUGIN_FILE);
        return 1;
    }
    void* plugin = dlopen(CONSUMER_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::printf("dlopen: %s\n", dlerror());
        return 1;
    }
    auto create =
        reinterpret_cast<qvcpu::PFN_CommunicationCPUHVP>(dlsym(plugin, "CommunicationCPUHVP"));
    auto convert = reinterpret_cast<qvcpu::PFN_DeviceConvert>(dlsym(plugin, "DeviceConvert"));
    auto destroy = reinterpret_cast<qvcpu::PFN_DeleteCPU>(dlsym(plugin, "DeleteCPU"));
    if (create == nullptr || convert == nullptr || destroy == nullptr) {
        std::printf("missing export\n");
        return 1;
    }
    QVCPU_OBJECT cpu = create();
    qvcpu::CString text(u"D100");
    qvcpu::Devcode record{};
    std::int32_t count = 1;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    void* words[6] = {nullptr, &text, &record, &count, &size, &number};
    qvcpu::DeviceConvertRequest request{0, words};
    const std::uint32_t result = convert(cpu, &request);
    std::printf("%s %u 0x%02X %u %u\n", CONSUMER_PLUGIN_PATH, result, record.DeviceCode,
                static_cast<unsigned>(record.Number), size);
    destroy(cpu);
    dlclose(plugin);
    return result == qvcpu::kOk ? 0 : 1;
}
