// guide.cpp - DeviceConvert request kinds 0, 1 and 3 and a check conversion on an HVP
// object, through the raw exports.
#include <qvcpu/exports.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

// The exports this example calls, looked up once.
struct Exports {
    qvcpu::PFN_CommunicationCPUHVP CommunicationCPUHVP = nullptr;
    qvcpu::PFN_DeleteCPU DeleteCPU = nullptr;
    qvcpu::PFN_DeviceConvert DeviceConvert = nullptr;
    qvcpu::PFN_DeviceCheckConvert DeviceCheckConvert = nullptr;
};

template <class Function>
bool Resolve(void* plugin, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(plugin, name));
    if (function == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
    }
    return function != nullptr;
}

// Designations and names are ASCII; anything else prints as '?'.
std::string Ascii(const qvcpu::CString& text) {
    std::string out;
    for (const char16_t c : text.View()) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// Request kinds 0 (Devcode) and 1 (Edevcode): text in; record, count, size and number out.
template <class Record>
std::uint32_t Convert(const Exports& x, QVCPU_OBJECT cpu, std::uint32_t kind,
                      const char16_t* designation, Record& record, std::int32_t& count,
                      std::uint32_t& size, std::uint32_t& number) {
    qvcpu::CString text(designation);
    void* words[6] = {nullptr, &text, &record, &count, &size, &number};
    qvcpu::DeviceConvertRequest request{kind, words};
    return x.DeviceConvert(cpu, &request);
}

void Print(const char* what, std::uint32_t result) {
    std::printf("%-26s 0x%07X %s\n", what, result, qvcpu::ResultCodeMeaning(result));
}

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "libQVCPU_MOTION_HVP.so";
    void* plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", dlerror());
        return 1;
    }
    Exports x;
    if (!Resolve(plugin, "CommunicationCPUHVP", x.CommunicationCPUHVP) ||
        !Resolve(plugin, "DeleteCPU", x.DeleteCPU) ||
        !Resolve(plugin, "DeviceConvert", x.DeviceConvert) ||
        !Resolve(plugin, "DeviceCheckConvert", x.DeviceCheckConvert)) {
        dlclose(plugin);
        return 1;
    }
    QVCPU_OBJECT cpu = x.CommunicationCPUHVP();
    if (cpu == nullptr) {
        dlclose(plugin);
        return 1;
    }

    // Kind 0: D100 to a Devcode, checking 10 points from D100 on.
    qvcpu::Devcode plain{};
    std::int32_t count = 10;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    std::uint32_t result = Convert(x, cpu, 0, u"D100", plain, count, size, number);
    Print("kind 0 D100", result);
    std::printf("  device code 0x%02X, extension code 0x%02X, number %u, size code %u\n",
                plain.DeviceCode, plain.ExtensionCode, number, size);

    // Kind 0 again: 20 points from D116470 run past D116479, the last D. The count is
    // reduced to what fits and the size code is written; the record is not.
    count = 20;
    result = Convert(x, cpu, 0, u"D116470", plain, count, size, number);
    Print("kind 0 D116470, count 20", result);
    std::printf("  count now %d\n", count);

    // Kind 0 refuses a bit device off a 16-point boundary; kind 1 does not, and keeps
    // modifiers such as the bit number of D100.F.
    count = 1;
    Print("kind 0 X1F", Convert(x, cpu, 0, u"X1F", plain, count, size, number));
    qvcpu::Edevcode detailed{};
    count = -1; // no point check
    result = Convert(x, cpu, 1, u"D100.F", detailed, count, size, number);
    Print("kind 1 D100.F", result);
    std::printf("  device code 0x%02X, number %u, modifier flags 0x%04X, values 0x%04X\n",
                detailed.DeviceCode, number, detailed.ModifierFlags, detailed.ModifierValues);

    // Kind 3: the Edevcode back to text. Word 1 receives the text, word 2 is the record.
    qvcpu::CString text; // filled by the plug-in, freed by this variable's destructor
    void* words[6] = {nullptr, &text, &detailed, nullptr, nullptr, nullptr};
    qvcpu::DeviceConvertRequest toText{3, words};
    result = x.DeviceConvert(cpu, &toText);
    Print("kind 3", result);
    std::printf("  text %s\n", Ascii(text).c_str());

    // A check conversion fills the record's outputs, and its name on success.
    qvcpu::DeviceCheckRecord check{};
    check.text = u"M16";
    check.count = 1;
    check.extended = 0;
    result = x.DeviceCheckConvert(cpu, &check);
    Print("check M16", result);
    std::printf("  name %s, number %u, size code %u, radix %u\n", Ascii(check.name).c_str(),
                check.number, check.size, check.radix);

    x.DeleteCPU(cpu);
    dlclose(plugin); // after the last object is deleted
    return 0;
}
