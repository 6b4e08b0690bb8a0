// cpu/hvp/communication_cpu_hvp.cpp - device conversion through the built-in library.
#include "cpu/hvp/communication_cpu_hvp.h"

#include "cpu/hvp/hvp_conversion.h"
#include "devlib/code_generator_interface.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/device_check_table.h>
#include <qvcpu/result_codes.h>

namespace qvcpu {
namespace {

template <ConvertForm form>
std::uint32_t ConvertAs(QVCodeGeneratorInterface* holder, const CString* text, void* record,
                        std::int32_t* count, CString* name, std::uint32_t* size,
                        std::uint32_t* number, std::uint32_t* radix) {
    return name != nullptr
               ? HvpConvert<form, true>(holder, text, record, count, name, size, number, radix)
               : HvpConvert<form, false>(holder, text, record, count, name, size, number, radix);
}

// The instance of form.
[[gnu::always_inline]] inline std::uint32_t
ConvertIn(ConvertForm form, QVCodeGeneratorInterface* holder, const CString* text, void* record,
          std::int32_t* count, CString* name, std::uint32_t* size, std::uint32_t* number,
          std::uint32_t* radix) {
    return WithHvpForm(
        form, [&]<ConvertForm instance>() __attribute__((always_inline)) {
            return ConvertAs<instance>(holder, text, record, count, name, size, number, radix);
        });
}

} // namespace

QVCommunicationCPUHVP::QVCommunicationCPUHVP() noexcept {
    try {
        generatorInterface = std::make_unique<QVCodeGeneratorInterface>();
    } catch (...) {
        // Without a holder the object still works; its conversions refuse every text.
        return;
    }
    generatorInterface->Open(kDefaultCpuType, nullptr, 0);
}

std::uint32_t QVCommunicationCPUHVP::Convert(ConvertForm form, const CString* text, void* record,
                                             std::int32_t* count, CString* name,
                                             std::uint32_t* size, std::uint32_t* number,
                                             std::uint32_t* radix) {
    return ConvertIn(form, generatorInterface.get(), text, record, count, name, size, number,
                     radix);
}

// The family core's request kinds and words, answered with neither name nor radix; the
// NoRangeCheck kinds convert as their twins.
std::uint32_t QVCommunicationCPUHVP::DeviceConvert(DeviceConvertRequest* request) {
    return DispatchRequest(request, false, [this](ConvertForm form, const RequestArguments& a) {
        return ConvertIn(form, generatorInterface.get(), a.text, a.record, a.count, nullptr, a.size,
                         a.number, nullptr);
    });
}

std::uint32_t QVCommunicationCPUHVP::DeviceConvertEX(DeviceConvertRequest* request) {
    return DispatchRequest(request, true, [this](ConvertForm form, const RequestArguments& a) {
        return ConvertIn(form, generatorInterface.get(), a.text, a.record, a.count, nullptr, a.size,
                         a.number, nullptr);
    });
}

// The record's name receives the conversion's name, which is written only on success.
std::uint32_t QVCommunicationCPUHVP::DeviceCheckConvert(DeviceCheckRecord* record) {
    if (record == nullptr) {
        return kDeviceTextRefused;
    }
    const ConvertForm form = record->extended == 0 ? kDeviceCodeConvert : kDeviceCodeDetailConvert;
    Edevcode converted{};
    CheckOutputs out(*record);
    return out.Store(Convert(form, &record->text, &converted, &out.count, &record->name, &out.size,
                             &out.number, &out.radix),
                     *record);
}

std::uint32_t QVCommunicationCPUHVP::DeviceCheckConvertEX(DeviceCheckRecord* record) {
    if (record == nullptr) {
        return kDeviceTextRefused;
    }
    if (record->extended != 0) {
        record->name.Empty();
        return kOk;
    }
    Devcode converted{};
    CheckOutputs out(*record);
    return out.Store(Convert(kDeviceCodeConvertEX, &record->text, &converted, &out.count,
                             &record->name, &out.size, &out.number, &out.radix),
                     *record);
}

std::uint32_t QVCommunicationCPUHVP::DeviceSizeCheckConvert(const CString* text, Devcode* record) {
    return HvpSizeCheck(generatorInterface.get(), text, record);
}

} // namespace qvcpu
