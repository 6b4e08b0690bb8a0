// host.cpp - loads the plug-in, converts D100 with an HVP object and prints the record.
#include <qvcpu/exports.h>
#include <qvcpu/result_codes.h>

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
    // The plug-in's path, or its bare name for the loader's own search (LD_LIBRARY_PATH,
    // then the system's library folders).
    const char* path = argc > 1 ? argv[1] : "libQVCPU_MOTION_HVP.so";
    void* plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", dlerror());
        return 1;
    }
    auto create =
        reinterpret_cast<qvcpu::PFN_CommunicationCPUHVP>(dlsym(plugin, "CommunicationCPUHVP"));
    auto convert = reinterpret_cast<qvcpu::PFN_DeviceConvert>(dlsym(plugin, "DeviceConvert"));
    auto destroy = reinterpret_cast<qvcpu::PFN_DeleteCPU>(dlsym(plugin, "DeleteCPU"));
    if (create == nullptr || convert == nullptr || destroy == nullptr) {
        std::fprintf(stderr, "%s is not the plug-in: %s\n", path, dlerror());
        dlclose(plugin);
        return 1;
    }
    QVCPU_OBJECT cpu = create(); // null when the object cannot be made
    if (cpu == nullptr) {
        dlclose(plugin);
        return 1;
    }

    // DeviceConvert request kind 0: word 1 the text, then the record, count, size and
    // number. Every record and string here is the host's own.
    qvcpu::CString text(u"D100");
    qvcpu::Devcode record{};
    std::int32_t count = 1; // points to check from D100 on; -1 checks none
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    void* words[6] = {nullptr, &text, &record, &count, &size, &number};
    qvcpu::DeviceConvertRequest request{0, words};
    const std::uint32_t result = convert(cpu, &request);
    std::printf("D100: %s, device code 0x%02X, number %u, size code %u\n",
                qvcpu::ResultCodeMeaning(result), record.DeviceCode, number, size);

    destroy(cpu);    // the plug-in frees the object and everything it owns
    dlclose(plugin); // only after the last object is deleted
    return result == qvcpu::kOk ? 0 : 1;
}
