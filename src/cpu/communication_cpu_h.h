// cpu/communication_cpu_h.h - the CPU family core that every kind derives from.
//
// QVCommunicationCPUH holds the state every CPU object carries (file-register limits, the
// NOP code, the device point table, the work device table and the kind's code-generator
// object) and appends eleven internal operations behind the twenty of the interface; its
// request dispatchers reach the kind-specific conversions through them. The plain kind
// converts no device text itself. Beside it: what the converting kinds share.
#pragma once

#include "frame/communication_cpu.h"
#include "support/text.h" // kNoLeadNumber, the lead number of a text without TAB

#include <qvcpu/codegen_module.h>
#include <qvcpu/convert_request.h>
#include <qvcpu/cstring.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace qvcpu {

class QVCodeGeneratorInterface;
class QVCodeGeneratorW;

// The selection code set of the family core: device check entries kept in the table.
inline constexpr std::uint16_t kSelectionCodesH[] = {
    0x0307, 0x3300, 0x3400, 0x3401, 0x3402, 0x3403, 0x3405,
    0x340B, 0x3900, 0x5A00, 0x5A01, 0x5A02, 0x5A05, 0x5A0B,
};
// The size the device point table reads before any table is built.
inline constexpr std::uint32_t kInitialDevicePointTableSize = 232;

// The argument words of a request that converts text: text, record (a Devcode, or an
// Edevcode in a detail form), count, size and number.
struct RequestArguments {
    CString* text;
    void* record;
    std::int32_t* count;
    std::uint32_t* size;
    std::uint32_t* number;
};

// Only the plain non-EX conversion forms require a bit device to start on a 16-point boundary.
constexpr bool AlignsBitDevices(ConvertForm form) noexcept {
    return !form.detail && !form.ex;
}
// Every form but the EX ones counts the points of a bit device in 16-point words.
constexpr bool CountsBitsInWords(ConvertForm form) noexcept {
    return !form.ex;
}

// The devices of kind 5, which is sized by the device code; other codes of kind 5 have no
// size code.
struct Kind5Device {
    std::uint8_t deviceCode;
    std::uint32_t sizeCode;
};
// clang-format off
inline constexpr Kind5Device kKind5Devices[] = {
    {0x52, kSizeQuadWord},
    {0x56, kSizeDoubleWord},
    {0x5A, kSizeQuadWord},
};
// clang-format on

// Size code of a device kind (read as a signed 16-bit value), or nothing when the kind has
// none. Kind 5 is sized by its device code; kinds 9 and 10 are sized only where modifiers
// are kept (withModifiers), since a plain record cannot carry them.
constexpr std::optional<std::uint32_t> SizeCodeOf(std::uint16_t kind, std::uint8_t deviceCode,
                                                  bool withModifiers) noexcept {
    switch (static_cast<std::int16_t>(kind)) {
    case 1:
        return kSizeBit;
    case 2:
    case 3:
    case 4:
        return kSizeWord;
    case 5:
        for (const Kind5Device& device : kKind5Devices) {
            if (device.deviceCode == deviceCode) {
                return device.sizeCode;
            }
        }
        return std::nullopt;
    case 6:
    case 7:
        return kSizeDoubleWord;
    case 8:
        return kSizeQuadWord;
    case 9:
        return withModifiers ? std::optional<std::uint32_t>(kSizeWord) : std::nullopt;
    case 10:
        return withModifiers ? std::optional<std::uint32_t>(kSizeDoubleWord) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// The outputs of a check record besides its name. A check conversion fills a copy and
// stores it on every answer but 0x1800003 (the name's manager could not allocate), so that
// then nothing in the record changes.
struct CheckOutputs {
    explicit CheckOutputs(const DeviceCheckRecord& record) noexcept
        : count(record.count), size(record.size), number(record.number), radix(record.radix) {}
    // Stores the outputs into record unless code is 0x1800003; returns code.
    std::uint32_t Store(std::uint32_t code, DeviceCheckRecord& record) const noexcept {
        if (code != kNoMemory) {
            record.count = count;
            record.size = size;
            record.number = number;
            record.radix = radix;
        }
        return code;
    }
    std::int32_t count;
    std::uint32_t size;
    std::uint32_t number;
    std::uint32_t radix;
};

// A value in decimal, with a minus sign when it is negative.
struct DecimalText {
    char16_t digits[24];
    std::size_t length;
    std::u16string_view View() const noexcept { return {digits, length}; }
};
DecimalText Decimal(std::int64_t value) noexcept;

class QVCommunicationCPUH : public QVCommunicationCPU {
public:
    QVCommunicationCPUH() noexcept;
    ~QVCommunicationCPUH() override;

    // Dispatch by request kind to the internal conversions below (null request: 0x1802001).
    std::uint32_t DeviceConvert(DeviceConvertRequest* request) override;
    std::uint32_t DeviceConvertEX(DeviceConvertRequest* request) override;
    // Builds the device point table from the entries the kind's DeviceCheckEntrySelect keeps
    // and opens the kind's generator, if it has one, for cpuType with them.
    void DeviceCheckTableMake2(DeviceCheckTable* table, std::uint32_t cpuType) override;
    std::uint32_t DevicePointTableSizeGet() override { return devicePointTableSize; }
    std::uint32_t DevicePointTableAddressGet(std::uint16_t** address) override;
    void DevicePointTableGet(void* destination) override;
    void WorkDeviceTableMake(const void* source, std::uint32_t byteCount) override;
    void WorkDeviceConvert(std::uint32_t entry, std::uint32_t offset, Devcode* record,
                           std::uint32_t* size) override;
    std::uint32_t WorkDeviceTableRead(std::uint32_t first, std::uint32_t count,
                                      std::uint32_t* destination) override;
    std::uint32_t GetNopCodeData() override { return nopCode; }
    std::uint32_t DeviceCheckConvertNoRangeCheck(DeviceCheckRecord*) override { return kOk; }
    std::uint32_t DeviceCheckConvertNoRangeCheckEX(DeviceCheckRecord*) override { return kOk; }

    // Internal operations, in order behind the twenty of the interface.

    // Stores a device point table and hands it to the code generator (HVQ kind only).
    virtual void ParameterBlockSet(const void*, std::uint32_t, std::uintptr_t, std::uintptr_t) {}
    // Selects the entries of the kind's code set from wordCount words. On 0 the list (freed
    // by the caller with FreeSelectionList) points into the caller's entries; 0x1800003
    // when the list cannot be allocated (count 0, list null).
    virtual std::uint32_t DeviceCheckEntrySelect(std::uint32_t wordCount, std::uint16_t* entries,
                                                 std::uint32_t* countOut,
                                                 DeviceCheckEntry*** listOut) {
        return SelectEntries(wordCount, entries, kSelectionCodesH, std::size(kSelectionCodesH),
                             countOut, listOut);
    }
    // Rewrites a block file-register designation (ER2\R100) into its serial form (ZR65636),
    // through text's own manager (0x1800003, nothing changed, when it cannot allocate).
    virtual std::uint32_t FileRegisterBlockConvert(CString* text, std::int32_t* count);
    // The five-argument conversions (text, out, count, size, number). In a kind that
    // converts, text and count are required (either null: 0x1802001, nothing written); out,
    // size and number are optional outputs, written only where given. The plain kind
    // converts nothing and reads no argument.
    virtual std::uint32_t DeviceCodeConvert(CString*, Devcode*, std::int32_t*, std::uint32_t*,
                                            std::uint32_t*) {
        return kNotSupported;
    }
    virtual std::uint32_t DeviceCodeConvertEX(CString*, Devcode*, std::int32_t*, std::uint32_t*,
                                              std::uint32_t*) {
        return kNotSupported;
    }
    virtual std::uint32_t DeviceCodeDetailConvert(CString*, Edevcode*, std::int32_t*,
                                                  std::uint32_t*, std::uint32_t*) {
        return kNotSupported;
    }
    // Formats a record as designation text through the kind's generator; a null record or
    // text gives 0x1802001 and writes nothing.
    virtual std::uint32_t DeviceTextConvert(Edevcode* record, CString* text);
    // Splits a lead number written before a TAB off the text; 0, or 0x1800003 when body's
    // manager cannot allocate (lead number and body then unchanged).
    virtual std::uint32_t DeviceTextSplit(const char16_t* text, std::uint32_t* leadNumber,
                                          CString* body);
    virtual std::uint32_t DeviceCodeConvertNoRangeCheck(CString*, Devcode*, std::int32_t*,
                                                        std::uint32_t*, std::uint32_t*) {
        return kOk;
    }
    virtual std::uint32_t DeviceCodeConvertNoRangeCheckEX(CString*, Devcode*, std::int32_t*,
                                                          std::uint32_t*, std::uint32_t*) {
        return kOk;
    }
    virtual std::uint32_t DeviceCodeDetailConvertNoRangeCheck(CString*, Edevcode*, std::int32_t*,
                                                              std::uint32_t*, std::uint32_t*) {
        return kOk;
    }

    // Releases a selection list made by DeviceCheckEntrySelect (null is ignored).
    static void FreeSelectionList(DeviceCheckEntry** list) noexcept { delete[] list; }

protected:
    // Answers a request of DeviceConvert (ex false) or DeviceConvertEX (ex true): kind 3 of
    // DeviceConvert formats through DeviceTextConvert, a kind that selects a form returns
    // convert(form, arguments), and any other kind answers 0 without reading a word. A
    // request without an argument array reads as one whose words are all null.
    template <class Convert>
    std::uint32_t DispatchRequest(const DeviceConvertRequest* request, bool ex, Convert convert) {
        if (request == nullptr) {
            return kDeviceTextRefused;
        }
        void* const* words = request->arguments;
        const RequestArguments a = words == nullptr
                                       ? RequestArguments{}
                                       : RequestArguments{static_cast<CString*>(words[1]), words[2],
                                                          static_cast<std::int32_t*>(words[3]),
                                                          static_cast<std::uint32_t*>(words[4]),
                                                          static_cast<std::uint32_t*>(words[5])};
        switch (request->kind) {
        case kRequestDevcode:
            return convert(ex ? kDeviceCodeConvertEX : kDeviceCodeConvert, a);
        case kRequestDevcodeNoRangeCheck:
            return convert(ex ? kDeviceCodeConvertNoRangeCheckEX : kDeviceCodeConvertNoRangeCheck,
                           a);
        case kRequestEdevcode:
            return ex ? kOk : convert(kDeviceCodeDetailConvert, a);
        case kRequestEdevcodeNoRangeCheck:
            return ex ? kOk : convert(kDeviceCodeDetailConvertNoRangeCheck, a);
        case kRequestFormat:
            // A record into text: word 2 is the record, word 1 the text.
            return ex ? kOk : DeviceTextConvert(static_cast<Edevcode*>(a.record), a.text);
        }
        return kOk;
    }
    // Formats record through generator's ChangeEdevToTextcode: text receives, through its
    // own manager, what the generator leaves in a zeroed record-text buffer, up to its NUL
    // or the buffer's end. The generator's failure is returned as it is, and 0x1800003 when
    // the text's manager cannot allocate; text is then left alone.
    template <class Generator>
    static std::uint32_t FormatRecord(Generator& generator, Edevcode record, CString* text) {
        char16_t buffer[kRecordTextBufferLength] = {};
        const std::uint32_t code =
            generator.ChangeEdevToTextcode(&record, kEdevToTextcodeOptions, buffer);
        if (code != kOk) {
            return code;
        }
        return text->Set(std::u16string_view(buffer, std::find(buffer, std::end(buffer), u'\0')))
                   ? kOk
                   : kNoMemory;
    }
    // Walks wordCount words of entries and keeps those whose code is in codes, at most
    // as many as codes has; shared by the kinds' DeviceCheckEntrySelect.
    static std::uint32_t SelectEntries(std::uint32_t wordCount, std::uint16_t* entries,
                                       const std::uint16_t* codes, std::size_t codeCount,
                                       std::uint32_t* countOut, DeviceCheckEntry*** listOut);

    std::uint32_t fileRegisterBlockLimit = 0xFFFF;
    std::uint32_t serialFileRegisterLimit = 0x7FFFFFFF;
    std::uint32_t nopCode = 0;
    std::uint32_t devicePointTableSize = kInitialDevicePointTableSize;
    std::unique_ptr<std::uint16_t[]> devicePointTable;
    std::unique_ptr<QVCodeGeneratorInterface> generatorInterface;
    std::unique_ptr<QVCodeGeneratorW> codeGenerator;
    std::array<std::uint32_t, kWorkDeviceTableWords> workDeviceTable{};
};

} // namespace qvcpu
