// plugin/exports.cpp - the 23 exported functions: three factories, DeleteCPU and nineteen
// one-line forwarders to the object's virtual operations.
//
// The forwarders neither check the object nor catch exceptions: the object must be live,
// and the operations throw none (a host built with another compiler could not catch one):
// a string whose manager cannot allocate is answered with 0x1800003, nothing changed. Only
// the factories catch everything. Every other pointer argument is checked by the operation
// it reaches (qvcpu/exports.h).
#include <qvcpu/exports.h>

#include "cpu/communication_cpu_h.h"
#include "cpu/hvp/communication_cpu_hvp.h"
#include "cpu/hvq/communication_cpu_hvq.h"

#include <new>

using namespace qvcpu;

namespace {

// Turns the CPU classes into a flat C interface: a factory creates one of the three kinds and
// hands it out as a QVCPU_OBJECT, the forwarders call the operation of the same name through that
// pointer, and DeleteCPU ends its life. Create is the body the factories share; a failed
// allocation or a throwing constructor becomes a null pointer, so a host must test the result
// before it uses it. Nothing is kept here between calls: what one call leaves for the next lives
// in the object.
template <class Kind>
QVCPU_OBJECT Create() noexcept {
    try {
        return new Kind();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

extern "C" {

// The factories differ in the type argument alone. The new object converts to the common handle
// type on return, so a further kind must derive from the class that QVCPU_OBJECT points to.
QVCPU_OBJECT CommunicationCPUH() {
    return Create<QVCommunicationCPUH>();
}
QVCPU_OBJECT CommunicationCPUHVP() {
    return Create<QVCommunicationCPUHVP>();
}
QVCPU_OBJECT CommunicationCPUHVQ() {
    return Create<QVCommunicationCPUHVQ>();
}
// Null is accepted, so the result of a failed factory may be passed here, though not to a
// forwarder. The delete names the handle's type and not the kind created, which is why that type
// needs a virtual destructor.
void DeleteCPU(QVCPU_OBJECT cpu) {
    delete cpu;
}

std::uint32_t DeviceConvert(QVCPU_OBJECT cpu, DeviceConvertRequest* request) {
    return cpu->DeviceConvert(request);
}
std::uint32_t RadixConvert(QVCPU_OBJECT cpu, CStringArg text, std::int32_t radix,
                           std::int32_t* value) {
    return cpu->RadixConvert(CString::Adopt(text), radix, value);
}
std::uint32_t DeviceCheckConvert(QVCPU_OBJECT cpu, DeviceCheckRecord* record) {
    return cpu->DeviceCheckConvert(record);
}
std::uint32_t DeviceCheckConvertEX(QVCPU_OBJECT cpu, DeviceCheckRecord* record) {
    return cpu->DeviceCheckConvertEX(record);
}
std::uint32_t DeviceConvertEX(QVCPU_OBJECT cpu, DeviceConvertRequest* request) {
    return cpu->DeviceConvertEX(request);
}
void DeviceCheckTableMake2(QVCPU_OBJECT cpu, DeviceCheckTable* table, std::uint32_t cpuType) {
    cpu->DeviceCheckTableMake2(table, cpuType);
}
void DeviceCheckTableMake(QVCPU_OBJECT cpu, std::uintptr_t word1, std::uintptr_t word2,
                          std::uintptr_t word3, std::uintptr_t) {
    cpu->DeviceCheckTableMake(word1, word2, word3);
}
std::uint32_t DevicePointTableSizeGet(QVCPU_OBJECT cpu) {
    return cpu->DevicePointTableSizeGet();
}
std::uint32_t DevicePointTableAddressGet(QVCPU_OBJECT cpu, std::uint16_t** address) {
    return cpu->DevicePointTableAddressGet(address);
}
void DevicePointTableGet(QVCPU_OBJECT cpu, void* destination) {
    cpu->DevicePointTableGet(destination);
}
void WorkDeviceTableMake(QVCPU_OBJECT cpu, const void* source, std::uint32_t byteCount) {
    cpu->WorkDeviceTableMake(source, byteCount);
}
std::uint32_t DeviceSequenceConvert(QVCPU_OBJECT cpu, std::uint32_t word1, std::uint32_t* value0,
                                    std::uint32_t* value1, std::uint32_t* value2,
                                    std::uint32_t* value3, std::uint32_t word6,
                                    std::uint32_t word7) {
    return cpu->DeviceSequenceConvert(word1, value0, value1, value2, value3, word6, word7);
}
void WorkDeviceConvert(QVCPU_OBJECT cpu, std::uint32_t entry, std::uint32_t offset, Devcode* record,
                       std::uint32_t* size) {
    cpu->WorkDeviceConvert(entry, offset, record, size);
}
std::uint32_t DeviceSizeCheckConvert(QVCPU_OBJECT cpu, const CString* text, Devcode* record) {
    return cpu->DeviceSizeCheckConvert(text, record);
}
std::uint32_t WorkDeviceTableRead(QVCPU_OBJECT cpu, std::uint32_t first, std::uint32_t count,
                                  std::uint32_t* destination) {
    return cpu->WorkDeviceTableRead(first, count, destination);
}
std::uint32_t GetNopCodeData(QVCPU_OBJECT cpu) {
    return cpu->GetNopCodeData();
}
std::uint32_t SetCpuData(QVCPU_OBJECT cpu, std::uint32_t key, CpuDataRecord* record) {
    return cpu->SetCpuData(key, record);
}
std::uint32_t DeviceCheckConvertNoRangeCheck(QVCPU_OBJECT cpu, DeviceCheckRecord* record) {
    return cpu->DeviceCheckConvertNoRangeCheck(record);
}
std::uint32_t DeviceCheckConvertNoRangeCheckEX(QVCPU_OBJECT cpu, DeviceCheckRecord* record) {
    return cpu->DeviceCheckConvertNoRangeCheckEX(record);
}

} // extern "C"
