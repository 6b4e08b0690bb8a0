// qvcpu/exports.h - the 23 functions the plug-in exports, and their pointer types.
//
// The plug-in allocates and frees every object and buffer it hands out; the host frees
// nothing of it and ends each object with DeleteCPU. The object pointer is not checked: it
// must be a live object from a factory of this plug-in, used by one thread at a time.
//
// Every other pointer may be null. A null optional output is not written; a null required
// pointer makes the call write nothing and answer 0x1802001 (or 0 where it always answers 0,
// or nothing). Where a kind does not provide an operation, it answers 0x1800001 (or 0)
// without reading any argument.
//
// Strings (qvcpu/cstring.h): the plug-in reads a host's CString through its data pointer and
// writes one (the text of request kind 3, a check record's name) only through the string's
// own manager, by copy-on-write. When that manager cannot allocate, the call changes nothing
// and answers 0x1800003; no C++ exception leaves any export.
#pragma once

#include <qvcpu/cstring.h>
#include <qvcpu/records.h>

#include <cstdint>

#if defined(_WIN32)
#define QVCPU_API
#else
#define QVCPU_API __attribute__((visibility("default")))
#endif

namespace qvcpu {
class QVCommunicationCPU;
}

// Opaque CPU object.
using QVCPU_OBJECT = qvcpu::QVCommunicationCPU*;

extern "C" {

// Factories: a new object of the kind, or null on any failure (nothing is left allocated).
QVCPU_API QVCPU_OBJECT CommunicationCPUH();
QVCPU_API QVCPU_OBJECT CommunicationCPUHVP();
// The HVQ kind finds its code-generator modules at creation; a missing one shows later as
// result codes.
QVCPU_API QVCPU_OBJECT CommunicationCPUHVQ();
// Destroys the object and releases everything it owns; null is ignored.
QVCPU_API void DeleteCPU(QVCPU_OBJECT cpu);

// Converts a designation to a record, or a record to text, as the request kind selects;
// outputs only on success, but a reduced count and the size on 0x1802005. Every word the
// kind reads is required, except record, size and number of kinds 0, 1, 10 and 11.
QVCPU_API std::uint32_t DeviceConvert(QVCPU_OBJECT cpu, qvcpu::DeviceConvertRequest* request);
// Number text to a value. text is passed by value as the platform class library passes its
// string: the one-word object in the argument slot, carrying one counted reference that the
// callee releases through the string's manager exactly once, on every path. A host hands
// over its own reference with CString::Detach() or a new one with CString::Pass():
//   RadixConvert(cpu, text.Pass(), 10, &value); // text keeps its own reference
// Writes value only on success. Null data is the empty text. value is required.
QVCPU_API std::uint32_t RadixConvert(QVCPU_OBJECT cpu, qvcpu::CStringArg text, std::int32_t radix,
                                     std::int32_t* value);
// Check conversions: fill the outputs of record (required); the name only on success.
QVCPU_API std::uint32_t DeviceCheckConvert(QVCPU_OBJECT cpu, qvcpu::DeviceCheckRecord* record);
QVCPU_API std::uint32_t DeviceCheckConvertEX(QVCPU_OBJECT cpu, qvcpu::DeviceCheckRecord* record);
// As DeviceConvert for request kinds 0 and 10, counting bit devices in points.
QVCPU_API std::uint32_t DeviceConvertEX(QVCPU_OBJECT cpu, qvcpu::DeviceConvertRequest* request);
// Builds the device point table from the host's table (may be null: no entries; read only
// during the call) and opens the object's code generator for the CPU type.
QVCPU_API void DeviceCheckTableMake2(QVCPU_OBJECT cpu, qvcpu::DeviceCheckTable* table,
                                     std::uint32_t cpuType);
// Has no effect in any kind; the four words are not read.
QVCPU_API void DeviceCheckTableMake(QVCPU_OBJECT cpu, std::uintptr_t word1, std::uintptr_t word2,
                                    std::uintptr_t word3, std::uintptr_t word4);
// Size in bytes of the device point table (232 before any table is built).
QVCPU_API std::uint32_t DevicePointTableSizeGet(QVCPU_OBJECT cpu);
// Stores the table's address (null when none); valid until the next DeviceCheckTableMake2
// or DeleteCPU. The table belongs to the object. Always 0; a null address is not written.
QVCPU_API std::uint32_t DevicePointTableAddressGet(QVCPU_OBJECT cpu, std::uint16_t** address);
// Copies the table into destination (required), of DevicePointTableSizeGet() bytes.
QVCPU_API void DevicePointTableGet(QVCPU_OBJECT cpu, void* destination);
// Loads byteCount bytes (at most 1028) of source (required) into the work device table.
QVCPU_API void WorkDeviceTableMake(QVCPU_OBJECT cpu, const void* source, std::uint32_t byteCount);
// Monitor sequence of one descriptor (HVQ kind); the four (required) values are written
// back on 0.
QVCPU_API std::uint32_t DeviceSequenceConvert(QVCPU_OBJECT cpu, std::uint32_t word1,
                                              std::uint32_t* value0, std::uint32_t* value1,
                                              std::uint32_t* value2, std::uint32_t* value3,
                                              std::uint32_t word6, std::uint32_t word7);
// Work device record of entry 1..128 plus offset, and the entry's size; record and size
// are optional outputs.
QVCPU_API void WorkDeviceConvert(QVCPU_OBJECT cpu, std::uint32_t entry, std::uint32_t offset,
                                 qvcpu::Devcode* record, std::uint32_t* size);
// Designation to a Devcode without count check. text is required; record is optional.
QVCPU_API std::uint32_t DeviceSizeCheckConvert(QVCPU_OBJECT cpu, const qvcpu::CString* text,
                                               qvcpu::Devcode* record);
// Copies words of the work device table; always 0. A null destination is not written.
QVCPU_API std::uint32_t WorkDeviceTableRead(QVCPU_OBJECT cpu, std::uint32_t first,
                                            std::uint32_t count, std::uint32_t* destination);
// The NOP code word.
QVCPU_API std::uint32_t GetNopCodeData(QVCPU_OBJECT cpu);
// Fixed key/answer exchange (qvcpu/cpu_data.h); always 0. A null record is not written.
QVCPU_API std::uint32_t SetCpuData(QVCPU_OBJECT cpu, std::uint32_t key,
                                   qvcpu::CpuDataRecord* record);
QVCPU_API std::uint32_t DeviceCheckConvertNoRangeCheck(QVCPU_OBJECT cpu,
                                                       qvcpu::DeviceCheckRecord* record);
QVCPU_API std::uint32_t DeviceCheckConvertNoRangeCheckEX(QVCPU_OBJECT cpu,
                                                         qvcpu::DeviceCheckRecord* record);

} // extern "C"

// Pointer types for hosts that look the functions up at run time.
namespace qvcpu {
using PFN_CommunicationCPUH = decltype(&::CommunicationCPUH);
using PFN_CommunicationCPUHVP = decltype(&::CommunicationCPUHVP);
using PFN_CommunicationCPUHVQ = decltype(&::CommunicationCPUHVQ);
using PFN_DeleteCPU = decltype(&::DeleteCPU);
using PFN_DeviceConvert = decltype(&::DeviceConvert);
using PFN_RadixConvert = decltype(&::RadixConvert);
using PFN_DeviceCheckConvert = decltype(&::DeviceCheckConvert);
using PFN_DeviceCheckConvertEX = decltype(&::DeviceCheckConvertEX);
using PFN_DeviceConvertEX = decltype(&::DeviceConvertEX);
using PFN_DeviceCheckTableMake2 = decltype(&::DeviceCheckTableMake2);
using PFN_DeviceCheckTableMake = decltype(&::DeviceCheckTableMake);
using PFN_DevicePointTableSizeGet = decltype(&::DevicePointTableSizeGet);
using PFN_DevicePointTableAddressGet = decltype(&::DevicePointTableAddressGet);
using PFN_DevicePointTableGet = decltype(&::DevicePointTableGet);
using PFN_WorkDeviceTableMake = decltype(&::WorkDeviceTableMake);
using PFN_DeviceSequenceConvert = decltype(&::DeviceSequenceConvert);
using PFN_WorkDeviceConvert = decltype(&::WorkDeviceConvert);
using PFN_DeviceSizeCheckConvert = decltype(&::DeviceSizeCheckConvert);
using PFN_WorkDeviceTableRead = decltype(&::WorkDeviceTableRead);
using PFN_GetNopCodeData = decltype(&::GetNopCodeData);
using PFN_SetCpuData = decltype(&::SetCpuData);
using PFN_DeviceCheckConvertNoRangeCheck = decltype(&::DeviceCheckConvertNoRangeCheck);
using PFN_DeviceCheckConvertNoRangeCheckEX = decltype(&::DeviceCheckConvertNoRangeCheckEX);

// The 23 export names, in the order of the interface.
inline constexpr const char* kExportNames[] = {
    "CommunicationCPUH",
    "CommunicationCPUHVP",
    "CommunicationCPUHVQ",
    "DeleteCPU",
    "DeviceConvert",
    "RadixConvert",
    "DeviceCheckConvert",
    "DeviceCheckConvertEX",
    "DeviceConvertEX",
    "DeviceCheckTableMake2",
    "DeviceCheckTableMake",
    "DevicePointTableSizeGet",
    "DevicePointTableAddressGet",
    "DevicePointTableGet",
    "WorkDeviceTableMake",
    "DeviceSequenceConvert",
    "WorkDeviceConvert",
    "DeviceSizeCheckConvert",
    "WorkDeviceTableRead",
    "GetNopCodeData",
    "SetCpuData",
    "DeviceCheckConvertNoRangeCheck",
    "DeviceCheckConvertNoRangeCheckEX",
};
static_assert(sizeof(kExportNames) / sizeof(kExportNames[0]) == 23);
} // namespace qvcpu
