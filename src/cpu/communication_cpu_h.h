// cpu/communication_cpu_h.h - the CPU family core that every kind derives from.
//
// QVCommunicationCPUH holds the state every CPU object carries (file-register limits, the
// NOP code, the device point table, the work device table and the kind's code-generator
// object) and appends eleven internal operations behind the twenty of the interface; its
// request dispatchers reach the kind-specific conversions through them. The plain kind
// converts no device text itself.
#pragma once

#include "frame/communication_cpu.h"
#include "support/text.h" // kNoLeadNumber, the lead number of a text without TAB

#include <qvcpu/cstring.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <array>
#include <cstdint>
#include <memory>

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

class QVCommunicationCPUH : public QVCommunicationCPU {
public:
    QVCommunicationCPUH() noexcept;
    ~QVCommunicationCPUH() override;

    // Dispatch by request kind to the internal conversions below (null request: 0x1802001).
    std::uint32_t DeviceConvert(DeviceConvertRequest* request) override;
    std::uint32_t DeviceConvertEX(DeviceConvertRequest* request) override;
    void DeviceCheckTableMake2(DeviceCheckTable* table, std::uint32_t cpuType) override;
    std::uint32_t DevicePointTableSizeGet() override;
    std::uint32_t DevicePointTableAddressGet(std::uint16_t** address) override;
    void DevicePointTableGet(void* destination) override;
    void WorkDeviceTableMake(const void* source, std::uint32_t byteCount) override;
    void WorkDeviceConvert(std::uint32_t entry, std::uint32_t offset, Devcode* record,
                           std::uint32_t* size) override;
    std::uint32_t WorkDeviceTableRead(std::uint32_t first, std::uint32_t count,
                                      std::uint32_t* destination) override;
    std::uint32_t GetNopCodeData() override;
    std::uint32_t DeviceCheckConvertNoRangeCheck(DeviceCheckRecord* record) override;
    std::uint32_t DeviceCheckConvertNoRangeCheckEX(DeviceCheckRecord* record) override;

    // Internal operations, in order behind the twenty of the interface.

    // Stores a device point table and hands it to the code generator (HVQ kind only).
    virtual void ParameterBlockSet(const void* table, std::uint32_t byteCount, std::uintptr_t word3,
                                   std::uintptr_t word4);
    // Selects the entries of the kind's code set from wordCount words. On 0 the list (freed
    // by the caller with FreeSelectionList) points into the caller's entries; 0x1800003
    // when the list cannot be allocated (count 0, list null).
    virtual std::uint32_t DeviceCheckEntrySelect(std::uint32_t wordCount, std::uint16_t* entries,
                                                 std::uint32_t* countOut,
                                                 DeviceCheckEntry*** listOut);
    // Rewrites a block file-register designation (ER2\R100) into its serial form (ZR65636).
    virtual std::uint32_t FileRegisterBlockConvert(CString* text, std::int32_t* count);
    // The five-argument conversions. In a kind that converts, text and count are required
    // (either null: 0x1802001, nothing written); out, size and number are optional outputs,
    // written only where given. The plain kind converts nothing and reads no argument.
    virtual std::uint32_t DeviceCodeConvert(CString* text, Devcode* out, std::int32_t* count,
                                            std::uint32_t* size, std::uint32_t* number);
    virtual std::uint32_t DeviceCodeConvertEX(CString* text, Devcode* out, std::int32_t* count,
                                              std::uint32_t* size, std::uint32_t* number);
    virtual std::uint32_t DeviceCodeDetailConvert(CString* text, Edevcode* out, std::int32_t* count,
                                                  std::uint32_t* size, std::uint32_t* number);
    // Formats a record as designation text through the kind's generator; a null record or
    // text gives 0x1802001 and writes nothing.
    virtual std::uint32_t DeviceTextConvert(Edevcode* record, CString* text);
    // Splits a lead number written before a TAB off the text; always 0.
    virtual std::uint32_t DeviceTextSplit(const char16_t* text, std::uint32_t* leadNumber,
                                          CString* body);
    virtual std::uint32_t DeviceCodeConvertNoRangeCheck(CString* text, Devcode* out,
                                                        std::int32_t* count, std::uint32_t* size,
                                                        std::uint32_t* number);
    virtual std::uint32_t DeviceCodeConvertNoRangeCheckEX(CString* text, Devcode* out,
                                                          std::int32_t* count, std::uint32_t* size,
                                                          std::uint32_t* number);
    virtual std::uint32_t DeviceCodeDetailConvertNoRangeCheck(CString* text, Edevcode* out,
                                                              std::int32_t* count,
                                                              std::uint32_t* size,
                                                              std::uint32_t* number);

    // Releases a selection list made by DeviceCheckEntrySelect (null is ignored).
    static void FreeSelectionList(DeviceCheckEntry** list) noexcept;

protected:
    // Walks wordCount words of entries and keeps those whose code is in codes, at most
    // as many as codes has; shared by the kinds' DeviceCheckEntrySelect.
    static std::uint32_t SelectEntries(std::uint32_t wordCount, std::uint16_t* entries,
                                       const std::uint16_t* codes, std::size_t codeCount,
                                       std::uint32_t* countOut, DeviceCheckEntry*** listOut);
    // Rebuilds the device point table from the selected entries of table; returns the
    // selection (list freed by the caller). Shared by the kinds' DeviceCheckTableMake2.
    void BuildDevicePointTable(DeviceCheckTable* table, std::uint32_t* countOut,
                               DeviceCheckEntry*** listOut);

    std::uint32_t fileRegisterBlockLimit = 0xFFFF;
    std::uint32_t serialFileRegisterLimit = 0x7FFFFFFF;
    std::uint32_t nopCode = 0;
    std::uint32_t devicePointTableSize = kInitialDevicePointTableSize;
    std::unique_ptr<std::uint16_t[]> devicePointTable;
    std::unique_ptr<QVCodeGeneratorInterface> generatorInterface;
    std::unique_ptr<QVCodeGeneratorW> codeGenerator;
    std::array<std::uint32_t, kWorkDeviceTableWords> workDeviceTable{};
};

// The argument words of a request, typed as the request kind selects them. A request
// without an argument array reads as one whose words are all null.
template <class Record>
struct RequestArguments {
    CString* text;
    Record* record;
    std::int32_t* count;
    std::uint32_t* size;
    std::uint32_t* number;
};

template <class Record>
RequestArguments<Record> ArgumentsOf(const DeviceConvertRequest& request) noexcept {
    void* const* words = request.arguments;
    if (words == nullptr) {
        return {};
    }
    return {static_cast<CString*>(words[1]), static_cast<Record*>(words[2]),
            static_cast<std::int32_t*>(words[3]), static_cast<std::uint32_t*>(words[4]),
            static_cast<std::uint32_t*>(words[5])};
}

} // namespace qvcpu
