// cpu/hvq/communication_cpu_hvq.h - the CPU kind that converts through external modules.
//
// QVCommunicationCPUHVQ owns a QVCodeGeneratorW; DeviceCheckTableMake2 selects the module
// for the host's CPU type, and every conversion, check, size check, monitor sequence, NOP
// code and record-to-text request goes through it. When the gate could not be created,
// every operation answers as the gate does without a selected module. The class is final,
// so the pre-processing it inherits (DeviceTextSplit, FileRegisterBlockConvert) is the one
// its conversions can skip where it would give the text back unchanged.
#pragma once

#include "codegen/code_generator_w.h"
#include "cpu/communication_cpu_h.h"
#include "cpu/hvq/hvq_rules.h"

#include <qvcpu/result_codes.h>

#include <array>
#include <cstdint>
#include <utility>

namespace qvcpu {

// The HVQ kind's selection code set: the family core's and 0x340D.
inline constexpr std::uint16_t kSelectionCodesHVQ[] = {
    0x0307, 0x3300, 0x3400, 0x3401, 0x3402, 0x3403, 0x3405, 0x340B,
    0x340D, 0x3900, 0x5A00, 0x5A01, 0x5A02, 0x5A05, 0x5A0B,
};

// The NOP code word used when the module cannot give one.
inline constexpr std::uint32_t kDefaultNopCode = 0x5D400000;

// How a record from an external module carries a lead number (the integer before a TAB in
// the host's text): the module marks the devices that take one, and the kind rewrites
// ExtensionCode and ExtensionNumber to carry it (the codes: qvcpu/records.h).
// ModifierFlags bit 6 (kLeadNumberCapable, cpu/hvq/hvq_rules.h): the device takes one.
// ModifierFlags bit 15: the lead number also goes into the high half of ExtensionNumber.
inline constexpr std::uint16_t kLeadNumberHighHalf = 0x8000;
// Bit 7 of byte 14 (Reserved[0]) has the same meaning as ModifierFlags bit 15.
inline constexpr std::uint8_t kReservedLeadNumberHighHalf = 0x80;

// One row of DeviceNameTable: the mnemonic that a check conversion reports for a device
// code. Only name and deviceCode are read; kind (1 bit, 2 word) and radix describe the row.
struct DeviceNameEntry {
    char16_t name[5]; // zero-padded, not necessarily NUL-terminated
    std::uint8_t deviceCode;
    std::uint8_t zero;
    std::uint32_t kind;
    std::uint32_t radix;
};
static_assert(sizeof(DeviceNameEntry) == 20);

// Mnemonics of the devices whose check name is composed. The row that is zero throughout
// ends the table; a search reaching it finds no name.
// clang-format off
inline constexpr std::array<DeviceNameEntry, 9> DeviceNameTable = {{
    {u"X",   0x10, 0, 1, 16},
    {u"Y",   0x11, 0, 1, 16},
    {u"B",   0x14, 0, 1, 16},
    {u"SB",  0x15, 0, 1, 16},
    {u"G",   0x23, 0, 2, 10},
    {u"W",   0x30, 0, 2, 16},
    {u"SW",  0x31, 0, 2, 16},
    {u"GV:", 0xE3, 0, 2, 10},
    {u"",    0x00, 0, 0, 0}, // terminator
}};
// clang-format on

// Device codes of the external modules that a conversion treats by a rule of its own.
// Points count four to one device number in the plain point check.
inline constexpr std::uint8_t kQuarterPointDevice = 0x22;
// Refused by the plain conversions.
inline constexpr std::uint8_t kPlainRefusedDevices[] = {0x50, 0x51, 0x58, 0x59};

class QVCommunicationCPUHVQ final : public QVCommunicationCPUH {
public:
    // Creates the gate, which loads the modules named in the registry but opens none.
    // An exception while building leaves to the factory.
    QVCommunicationCPUHVQ();
    // Closes the selected module and destroys the gate, which unloads the modules.
    ~QVCommunicationCPUHVQ() override;

    // Check conversions: split off a lead number, convert, ask the module for the radix
    // and compose the device name. The name is written on success only; a null record
    // gives 0x1802001, and a name that its manager cannot allocate 0x1800003 with nothing
    // in the record changed.
    std::uint32_t DeviceCheckConvert(DeviceCheckRecord* record) override {
        return CheckConvert(CheckForm::kConvert, record);
    }
    std::uint32_t DeviceCheckConvertEX(DeviceCheckRecord* record) override {
        return CheckConvert(CheckForm::kConvertEX, record);
    }
    std::uint32_t DeviceCheckConvertNoRangeCheck(DeviceCheckRecord* record) override {
        return CheckConvert(CheckForm::kNoRangeCheck, record);
    }
    std::uint32_t DeviceCheckConvertNoRangeCheckEX(DeviceCheckRecord* record) override {
        return CheckConvert(CheckForm::kNoRangeCheckEX, record);
    }

    // Hands one monitor descriptor made of the four values to the module; the values are
    // written back only when the module answers 0. The module's result is returned; any
    // null value pointer gives 0x1802001 without asking the module.
    std::uint32_t DeviceSequenceConvert(std::uint32_t word1, std::uint32_t* value0,
                                        std::uint32_t* value1, std::uint32_t* value2,
                                        std::uint32_t* value3, std::uint32_t word6,
                                        std::uint32_t word7) override;
    // Converts a designation into a Devcode without its number (record may be null).
    std::uint32_t DeviceSizeCheckConvert(const CString* text, Devcode* record) override;
    // The module's NOP code word, asked until the module gives a non-zero one;
    // 0x5D400000 when the module cannot be asked or fails.
    std::uint32_t GetNopCodeData() override;

    // Stores byteCount bytes of a device check table as the device point table and hands
    // the selected entries to the module. word3 and word4 are not used.
    void ParameterBlockSet(const void* table, std::uint32_t byteCount, std::uintptr_t word3,
                           std::uintptr_t word4) override;
    // Selects by the 15-code set; at most 15 entries are kept, further ones dropped.
    std::uint32_t DeviceCheckEntrySelect(std::uint32_t wordCount, std::uint16_t* entries,
                                         std::uint32_t* countOut,
                                         DeviceCheckEntry*** listOut) override {
        return SelectEntries(wordCount, entries, kSelectionCodesHVQ, std::size(kSelectionCodesHVQ),
                             countOut, listOut);
    }

    // The conversion family: text (may hold a lead number and a TAB) to a record. text and
    // count are required (either null: 0x1802001); out, size and number may be null. size
    // and number may be written before a failure, count only when reduced (0x1802005),
    // out only on success.
    std::uint32_t DeviceCodeConvert(CString* text, Devcode* out, std::int32_t* count,
                                    std::uint32_t* size, std::uint32_t* number) override {
        return ConvertText(kDeviceCodeConvert, text, out, count, size, number);
    }
    std::uint32_t DeviceCodeConvertEX(CString* text, Devcode* out, std::int32_t* count,
                                      std::uint32_t* size, std::uint32_t* number) override {
        return ConvertText(kDeviceCodeConvertEX, text, out, count, size, number);
    }
    std::uint32_t DeviceCodeDetailConvert(CString* text, Edevcode* out, std::int32_t* count,
                                          std::uint32_t* size, std::uint32_t* number) override {
        return ConvertText(kDeviceCodeDetailConvert, text, out, count, size, number);
    }
    std::uint32_t DeviceCodeConvertNoRangeCheck(CString* text, Devcode* out, std::int32_t* count,
                                                std::uint32_t* size,
                                                std::uint32_t* number) override {
        return ConvertText(kDeviceCodeConvertNoRangeCheck, text, out, count, size, number);
    }
    std::uint32_t DeviceCodeConvertNoRangeCheckEX(CString* text, Devcode* out, std::int32_t* count,
                                                  std::uint32_t* size,
                                                  std::uint32_t* number) override {
        return ConvertText(kDeviceCodeConvertNoRangeCheckEX, text, out, count, size, number);
    }
    std::uint32_t DeviceCodeDetailConvertNoRangeCheck(CString* text, Edevcode* out,
                                                      std::int32_t* count, std::uint32_t* size,
                                                      std::uint32_t* number) override {
        return ConvertText(kDeviceCodeDetailConvertNoRangeCheck, text, out, count, size, number);
    }

    // The family core's requests, each form sent straight to the shared body: a call and a
    // choice fewer on every request than through the six conversions.
    std::uint32_t DeviceConvert(DeviceConvertRequest* request) override {
        return DispatchRequest(request, false, [this](ConvertForm form, const RequestArguments& a) {
            return ConvertText(form, a.text, a.record, a.count, a.size, a.number);
        });
    }
    std::uint32_t DeviceConvertEX(DeviceConvertRequest* request) override {
        return DispatchRequest(request, true, [this](ConvertForm form, const RequestArguments& a) {
            return ConvertText(form, a.text, a.record, a.count, a.size, a.number);
        });
    }

    // Formats a record through the module, without the lead number it may carry. A null
    // record or text gives 0x1802001.
    std::uint32_t DeviceTextConvert(Edevcode* record, CString* text) override;

private:
    // The shared body of the six conversions: copy and pre-process the text, ask the module,
    // check the range and the points, report. out gets 16 bytes (detail forms) or 10.
    std::uint32_t ConvertText(ConvertForm form, CString* text, void* out, std::int32_t* count,
                              std::uint32_t* size, std::uint32_t* number);
    // The shared body of the four check conversions, and two of its steps: the conversion
    // of the split text body, and the radix the module gives the device code.
    std::uint32_t CheckConvert(CheckForm form, DeviceCheckRecord* record);
    std::uint32_t CheckDevice(CheckForm form, const DeviceCheckRecord& record, CString* body,
                              Edevcode* device, CheckOutputs& out);
    std::uint32_t CheckRadix(std::uint8_t deviceCode, std::uint32_t* radix);
    // The steps of CheckConvert over the record's outputs out; the name is written into
    // record on success.
    std::uint32_t CheckInto(CheckForm form, DeviceCheckRecord& record, CheckOutputs& out);

    // Calls a gate operation, or answers 0x4000004 as a gate without module does when the
    // gate could not be created.
    template <auto operation, class... Arguments>
    std::uint32_t CallGenerator(Arguments&&... arguments) {
        if (!codeGenerator) {
            return kNoCodeGenerator;
        }
        return (codeGenerator.get()->*operation)(std::forward<Arguments>(arguments)...);
    }
};

} // namespace qvcpu
