// cpu/communication_cpu_h.cpp - destruction and request dispatch of the family core.
#include "cpu/communication_cpu_h.h"

#include "codegen/code_generator_w.h"
#include "devlib/code_generator_interface.h"

namespace qvcpu {
namespace {

// Calls the internal conversion of form with the request's words.
std::uint32_t ConvertInForm(QVCommunicationCPUH& cpu, ConvertForm form, const RequestArguments& a) {
    // Both casts view the same word; only the one that matches form.detail is passed on.
    auto* plain = static_cast<Devcode*>(a.record);
    auto* detail = static_cast<Edevcode*>(a.record);
    // The detail test comes first, so ex is looked at only for forms that fill a Devcode.
    if (form.detail) {
        return form.rangeCheck
                   ? cpu.DeviceCodeDetailConvert(a.text, detail, a.count, a.size, a.number)
                   : cpu.DeviceCodeDetailConvertNoRangeCheck(a.text, detail, a.count, a.size,
                                                             a.number);
    }
    if (form.ex) {
        return form.rangeCheck
                   ? cpu.DeviceCodeConvertEX(a.text, plain, a.count, a.size, a.number)
                   : cpu.DeviceCodeConvertNoRangeCheckEX(a.text, plain, a.count, a.size, a.number);
    }
    return form.rangeCheck
               ? cpu.DeviceCodeConvert(a.text, plain, a.count, a.size, a.number)
               : cpu.DeviceCodeConvertNoRangeCheck(a.text, plain, a.count, a.size, a.number);
}

} // namespace

// Defaulted here because the unique_ptr members need the generator classes complete, and the
// header only declares them.
QVCommunicationCPUH::QVCommunicationCPUH() noexcept = default;

QVCommunicationCPUH::~QVCommunicationCPUH() {
    // Close must run while the object still exists, so it precedes the reset; a kind without this
    // interface skips both.
    if (generatorInterface) {
        generatorInterface->Close();
        generatorInterface.reset();
    }
    devicePointTable.reset();
}

std::uint32_t QVCommunicationCPUH::DeviceConvert(DeviceConvertRequest* request) {
    // The calls made through *this are virtual, so a derived kind's overrides do the converting.
    return DispatchRequest(request, false, [this](ConvertForm form, const RequestArguments& a) {
        return ConvertInForm(*this, form, a);
    });
}

std::uint32_t QVCommunicationCPUH::DeviceConvertEX(DeviceConvertRequest* request) {
    // With ex true only the two Devcode kinds reach the lambda; detail and format requests return
    // kOk unconverted.
    return DispatchRequest(request, true, [this](ConvertForm form, const RequestArguments& a) {
        return ConvertInForm(*this, form, a);
    });
}

} // namespace qvcpu
